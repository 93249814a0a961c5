// The ends of int as vials, through every calling form: the clamp, the rack position and the
// standard position keep their rules without overflow (the sanitizer build traps any), and what
// the sampler is sent is exactly what those rules give.

#include <gtest/gtest.h>

#include <climits>

#include "AutoSamplerTestSupport.h"
#include "autosampler/RackLayout.h"
#include "autosampler/SamplerCommand.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kPulse = {"SET AUX=1", "RES AUX=1"};

Lines Then(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

enum class ECall { Number, Text, DefaultVial };

struct CExtremeCase {
  const char* pszName;
  ECall eCall;
  int nVial;            // for Number and DefaultVial
  const char* pszText;  // for Text
  int bStandards;
  int nResult;
  Lines expected;
};

// Cases show as their names in test output.
void PrintTo(const CExtremeCase& c, std::ostream* os) { *os << c.pszName; }

class VialExtremesTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<CExtremeCase> {};

// Four racks of type 0: 84 vials; a vial above becomes 83 (rack 4, sampler position 83).
TEST_P(VialExtremesTest, TheRulesHoldAtTheEndsOfInt) {
  const CExtremeCase& c = GetParam();
  CMethodFileSettings settings;
  settings.bStandards = c.bStandards;
  settings.nDefaultVial = c.eCall == ECall::DefaultVial ? c.nVial : 1;
  Method("extreme", settings);
  int nResult = -1;
  switch (c.eCall) {
    case ECall::Number:
      nResult = m_pSampler->StartMethod("extreme", c.nVial, 0.0F);
      break;
    case ECall::Text:
      nResult = m_pSampler->StartMethod(CString("extreme"), CString(c.pszText), 0.0F);
      break;
    case ECall::DefaultVial:
      nResult = m_pSampler->StartMethod(CString("extreme"));
      break;
  }
  EXPECT_EQ(nResult, c.nResult);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray line would have arrived
  EXPECT_EQ(Sent(), c.expected);
}

const Lines kClampedToRack4 = Then({"HOME", "TRAY=21", "POS=82", "DOWN=50"}, kPulse);
// INT_MIN lies in rack 1 at its own number; the position below it is held at INT_MIN, which the
// sampler refuses, three times.
const Lines kLowestPosition = {"HOME", "TRAY=21", "POS=-2147483648", "POS=-2147483648", "POS=-2147483648"};
const Lines kLowestStandard = {"HOME", "STD=-2147483648", "STD=-2147483648", "STD=-2147483648"};

INSTANTIATE_TEST_SUITE_P(
    Vials, VialExtremesTest,
    ::testing::Values(CExtremeCase{"IntMax", ECall::Number, INT_MAX, nullptr, 0, 1, kClampedToRack4},
                      CExtremeCase{"IntMin", ECall::Number, INT_MIN, nullptr, 0, 0, kLowestPosition},
                      CExtremeCase{"IntMinPlusOne", ECall::Number, INT_MIN + 1, nullptr, 0, 0, kLowestPosition},
                      CExtremeCase{"IntMaxStandard", ECall::Number, INT_MAX, nullptr, 1, 1,
                                   Then({"HOME", "STD=10", "DOWN=50"}, kPulse)},
                      CExtremeCase{"IntMinStandard", ECall::Number, INT_MIN, nullptr, 1, 0, kLowestStandard},
                      CExtremeCase{"TextIntMax", ECall::Text, 0, "2147483647", 0, 1, kClampedToRack4},
                      CExtremeCase{"TextIntMin", ECall::Text, 0, "-2147483648", 0, 0, kLowestPosition},
                      CExtremeCase{"TextBelowIntMin", ECall::Text, 0, "-99999999999999999999", 0, 0, kLowestPosition},
                      CExtremeCase{"TextAboveIntMax", ECall::Text, 0, "99999999999999999999", 0, 1, kClampedToRack4},
                      CExtremeCase{"DefaultVialIntMax", ECall::DefaultVial, INT_MAX, nullptr, 0, 1, kClampedToRack4},
                      CExtremeCase{"DefaultVialIntMin", ECall::DefaultVial, INT_MIN, nullptr, 0, 0, kLowestPosition}),
    [](const auto& tpi) { return std::string(tpi.param.pszName); });

// What the rack layout says a vial goes out as (the trevora program, the Python package and
// hosts show it) is the line the sampler receives, at the ends of int too.
class VialPlaceAsSentTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<int> {};

TEST_P(VialPlaceAsSentTest, TheLayoutsTrayAndPositionAreTheLinesSent) {
  const int nVial = GetParam();
  const std::array<int, 4> rackTypes = {0, 2, 3, 4};
  Method("placed", CMethodFileSettings(rackTypes));
  m_pSampler->StartMethod("placed", nVial, 0.0F);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray line would have arrived
  const Lines sent = Sent();
  const CVialPlace place = CRackLayout(rackTypes).Locate(nVial);
  const auto Line = [](const char* pszCommand, int nNumber) {
    const std::string strLine = FormatSamplerCommand(CString(pszCommand), nNumber).Str();
    return strLine.substr(0, strLine.size() - 1);  // the sampler's transcript has no "\r"
  };
  ASSERT_GE(sent.size(), 3U);
  EXPECT_EQ(sent[1], Line("TRAY=", place.m_nTray));
  EXPECT_EQ(sent[2], Line("POS=", place.m_nPosValue));
}

INSTANTIATE_TEST_SUITE_P(Vials, VialPlaceAsSentTest,
                         ::testing::Values(INT_MIN, INT_MIN + 1, -5, 1, 21, 22, 62, 211, 212, INT_MAX),
                         [](const ::testing::TestParamInfo<int>& tpi) {
                           return tpi.param < 0 ? "Minus" + std::to_string(-static_cast<long long>(tpi.param))
                                                : std::to_string(tpi.param);
                         });

}  // namespace
