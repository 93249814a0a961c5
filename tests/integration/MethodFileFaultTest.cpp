// Broken method files end to end: whatever is wrong with the file, every calling form of
// StartMethod returns 0, publishes no vial range and puts nothing on the line. (What each kind
// of break is reported as belongs to the method record's own tests.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FaultFixture.h"
#include "platform/hostsupport/HostSupport.h"

namespace {

struct CBrokenMethod {
  const char* pszName;
  enum { kNone, kFolder, kText } eKind;
  std::string strText;
};

const std::string kGood =
    "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [0, 0, 0, 0]\nrinse = 0\nstandards = 0\n"
    "rinse_time = 0\ndown_time = 0\ndefault_vial = 3\ndown_value = 50\n";

std::string Without(const std::string& strKey) {
  const size_t nAt = kGood.find(strKey + " =");
  return kGood.substr(0, nAt) + kGood.substr(kGood.find('\n', nAt) + 1);
}

void PrintTo(const CBrokenMethod& c, std::ostream* pStream) { *pStream << c.pszName; }

class BrokenMethodFileTest : public FaultTest, public ::testing::WithParamInterface<CBrokenMethod> {};

TEST_P(BrokenMethodFileTest, StartMethodReturnsZeroAndSendsNothing) {
  const CBrokenMethod& c = GetParam();
  const std::string strPath = m_sim.MethodsFolder() + "/broken.tx500";
  std::filesystem::create_directories(m_sim.MethodsFolder());
  if (c.eKind == CBrokenMethod::kFolder) {
    std::filesystem::create_directories(strPath);
  } else if (c.eKind == CBrokenMethod::kText) {
    std::ofstream(strPath, std::ios::binary) << c.strText;
  }
  std::vector<std::pair<int, int>> ranges;
  const VialRangeHandler previous = SetVialRangeHandler([&](int a, int b) { ranges.emplace_back(a, b); });

  EXPECT_EQ(m_pSampler->StartMethod("broken", 5, 0.0F), 0);
  EXPECT_EQ(m_pSampler->StartMethod(CString("broken"), CString("5"), 0.0F), 0);
  EXPECT_EQ(m_pSampler->StartMethod(CString("broken")), 0);
  SetVialRangeHandler(previous);
  EXPECT_TRUE(ranges.empty());

  // The line saw nothing before this command.
  EXPECT_EQ(m_pSampler->StopMethod(), 1);
  ASSERT_TRUE(Sampler().WaitForReceivedLines(1, 2000));
  EXPECT_EQ(SentLines(), std::vector<std::string>{"HOME"});
  ExpectFaultMessages(m_sim, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenMethodFileTest,
    ::testing::Values(
        CBrokenMethod{"Missing", CBrokenMethod::kNone, ""}, CBrokenMethod{"AFolder", CBrokenMethod::kFolder, ""},
        CBrokenMethod{"Empty", CBrokenMethod::kText, ""},
        CBrokenMethod{"NotToml", CBrokenMethod::kText, "this is not a method\n"},
        CBrokenMethod{"Binary", CBrokenMethod::kText,
                      std::string("\x7f"
                                  "ELF\x02\x01\x01\0\0\0",
                                  10)},
        CBrokenMethod{"AnotherKind", CBrokenMethod::kText, "kind = \"Other\"" + kGood.substr(kGood.find('\n'))},
        CBrokenMethod{"ASettingMissing", CBrokenMethod::kText, Without("down_value")},
        CBrokenMethod{"ASettingOfTheWrongType", CBrokenMethod::kText, Without("rinse_time") + "rinse_time = \"10\"\n"},
        CBrokenMethod{"Truncated", CBrokenMethod::kText, kGood.substr(0, kGood.find("[0, 0,") + 6)}),
    [](const ::testing::TestParamInfo<CBrokenMethod>& tested) { return std::string(tested.param.pszName); });

// The same file, mended, runs: the table above fails for the file, not for the set-up.
TEST_F(FaultTest, TheMendedMethodFileRuns) {
  std::filesystem::create_directories(m_sim.MethodsFolder());
  std::ofstream(m_sim.MethodsFolder() + "/broken.tx500", std::ios::binary) << kGood;
  EXPECT_EQ(m_pSampler->StartMethod(CString("broken")), 1);
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"HOME", "TRAY=21", "POS=2", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
}

}  // namespace
