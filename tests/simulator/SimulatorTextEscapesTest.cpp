#include "simulator/SimulatorTextEscapes.h"

#include <gtest/gtest.h>

namespace {
struct CEscapeCase {
  std::string m_sText;
  bool m_bValid;
  std::string m_sBytes;      // when valid
  std::string m_sErrorPart;  // when not: a part of the message
};

// Shows bytes in a test listing on one line and without backslashes, which ctest would
// take for escapes: every byte outside letters, digits and a few marks as <XX>.
inline std::string ShowBytes(const std::string& sBytes) {
  static constexpr char s_szHex[] = "0123456789ABCDEF";
  std::string sShown;
  for (unsigned char ch : sBytes.substr(0, 24)) {
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '=' || ch == ':' ||
        ch == '-' || ch == '+' || ch == '.' || ch == ' ')
      sShown += static_cast<char>(ch);
    else {
      sShown += '<';
      sShown += s_szHex[ch >> 4];
      sShown += s_szHex[ch & 0x0F];
      sShown += '>';
    }
  }
  if (sBytes.size() > 24) sShown += "...";
  return '"' + sShown + '"';
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CEscapeCase& c, std::ostream* pStream) { *pStream << ShowBytes(c.m_sText); }

class SimulatorTextEscapesTest : public ::testing::TestWithParam<CEscapeCase> {};

TEST_P(SimulatorTextEscapesTest, Decodes) {
  const CEscapeCase& c = GetParam();
  std::string sBytes = "untouched";
  std::string sError;
  ASSERT_EQ(DecodeTextEscapes(c.m_sText, &sBytes, &sError), c.m_bValid) << sError;
  if (c.m_bValid) {
    EXPECT_EQ(sBytes, c.m_sBytes);
  } else {
    EXPECT_EQ(sBytes, "untouched") << "a bad text must leave the result alone";
    EXPECT_NE(sError.find(c.m_sErrorPart), std::string::npos) << sError;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SimulatorTextEscapesTest,
                         ::testing::Values(CEscapeCase{"", true, "", ""}, CEscapeCase{"OK:", true, "OK:", ""},
                                           CEscapeCase{"OK:\\r", true, "OK:\r", ""},
                                           CEscapeCase{"a\\nb\\tc\\\\d", true, "a\nb\tc\\d", ""},
                                           CEscapeCase{"\\0\\x80\\xfF", true, std::string("\0\x80\xff", 3), ""},
                                           CEscapeCase{"x\\", false, "", "at byte 2"},
                                           CEscapeCase{"ab\\q", false, "", "\\q at byte 3"},
                                           CEscapeCase{"\\x4", false, "", "two hex digits at byte 1"},
                                           CEscapeCase{"\\xg0", false, "", "two hex digits"}));
}  // namespace
