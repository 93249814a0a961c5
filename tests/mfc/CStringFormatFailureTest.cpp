// CString::Format when memory runs out: the platform's CMemoryException, the string as it was,
// and the caller's locale (a decimal comma, set for the thread or for the process) as it was,
// with "." still written by the next Format. The allocation is made to fail for real, through
// the formatting's own allocation.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <ostream>
#include <string>
#include <tuple>

#include "platform/mfc/CException.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/FormatAllocation.h"

namespace {

constexpr const char* kDecimalComma = "de_DE.UTF-8";

enum class ELocaleScope { Thread, Process };
enum class ECall { Format, AppendFormat };

std::string PlainTwoDecimals(double f) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.2f", f);
  return sz;
}

// The caller's decimal-comma locale, for the thread (uselocale) or for the process (setlocale).
class CCallerLocale {
 public:
  explicit CCallerLocale(ELocaleScope scope) : m_scope(scope) {
    if (scope == ELocaleScope::Thread) {
      m_own = newlocale(LC_ALL_MASK, kDecimalComma, static_cast<locale_t>(nullptr));
      m_bSet = m_own != static_cast<locale_t>(nullptr);
      if (m_bSet) {
        m_previous = uselocale(m_own);
      }
    } else {
      m_strPrevious = std::setlocale(LC_ALL, nullptr);
      m_bSet = std::setlocale(LC_ALL, kDecimalComma) != nullptr;
    }
  }
  ~CCallerLocale() {
    if (m_scope == ELocaleScope::Thread && m_bSet) {
      uselocale(m_previous);
      freelocale(m_own);
    } else if (m_scope == ELocaleScope::Process) {
      std::setlocale(LC_ALL, m_strPrevious.c_str());
    }
  }
  CCallerLocale(const CCallerLocale&) = delete;
  CCallerLocale& operator=(const CCallerLocale&) = delete;

  bool IsSet() const { return m_bSet; }

 private:
  ELocaleScope m_scope;
  bool m_bSet = false;
  locale_t m_own = static_cast<locale_t>(nullptr);
  locale_t m_previous = static_cast<locale_t>(nullptr);
  std::string m_strPrevious;
};

using FailureCase = std::tuple<ELocaleScope, ECall, int>;  // scope, call, length of the text argument

class CStringFormatFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CStringFormatFailureTest, OutOfMemoryIsCMemoryExceptionAndTheCallersLocaleStays) {
  const auto [scope, call, nTextLength] = GetParam();
  CCallerLocale locale(scope);
  if (!locale.IsSet()) {
    GTEST_SKIP() << kDecimalComma << " is not installed: scripts/setup generates it";
  }
  const locale_t before = uselocale(static_cast<locale_t>(nullptr));
  ASSERT_EQ(PlainTwoDecimals(2.5), "2,50") << "the caller's locale must have a decimal comma";

  const std::string strText(static_cast<size_t>(nTextLength), 'n');
  CString str("kept");
  bool bMemoryException = false;
  AfxFailNextFormatAllocations(1);
  try {
    if (call == ECall::Format) {
      str.Format("%s=%.2f", strText.c_str(), 1.5);
    } else {
      str.AppendFormat("%s=%.2f", strText.c_str(), 1.5);
    }
  } catch (CMemoryException* pError) {
    bMemoryException = true;
    pError->Delete();
  } catch (...) {
    ADD_FAILURE() << "an exception other than CMemoryException* left Format";
  }
  AfxFailNextFormatAllocations(0);

  EXPECT_TRUE(bMemoryException);
  EXPECT_STREQ(str, "kept") << "the string keeps what it held";
  EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before) << "the thread's locale is the caller's again";
  EXPECT_EQ(PlainTwoDecimals(2.5), "2,50");

  str.Format("%s=%.2f", strText.c_str(), 1.5);
  EXPECT_EQ(str.Str(), strText + "=1.50");
  EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
  EXPECT_EQ(PlainTwoDecimals(2.5), "2,50");
}

INSTANTIATE_TEST_SUITE_P(
    Callers, CStringFormatFailureTest,
    ::testing::Combine(::testing::Values(ELocaleScope::Thread, ELocaleScope::Process),
                       ::testing::Values(ECall::Format, ECall::AppendFormat),
                       ::testing::Values(20, 1000)),  // within the stack buffer, and past it
    [](const ::testing::TestParamInfo<FailureCase>& tpi) {
      return std::string(std::get<0>(tpi.param) == ELocaleScope::Thread ? "ThreadLocale_" : "ProcessLocale_") +
             (std::get<1>(tpi.param) == ECall::Format ? "Format_" : "AppendFormat_") +
             std::to_string(std::get<2>(tpi.param)) + "Chars";
    });

}  // namespace
