// The injection sequence against the simulated sampler: the order of commands for every case,
// the rack geometry on the line, the clamp, the three calling forms, and the fault road.

#include <gtest/gtest.h>

#include "AutoSamplerTestSupport.h"
#include "autosampler/SamplerCommand.h"
#include "platform/hostsupport/CCommunicationsException.h"
#include "platform/hostsupport/HostSupport.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kPulse = {"SET AUX=1", "RES AUX=1"};

Lines Then(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct COrderCase {
  const char* pszName;
  int nVial;
  int bRinse;
  int bStandards;
  bool bTrayAnnounced;  // whether the rack's tray is still to be given to the sampler
  Lines expected;
};

// Cases show as their names in test output.
void PrintTo(const COrderCase& c, std::ostream* os) { *os << c.pszName; }

class InjectionOrderTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<COrderCase> {};

// Rack types 0, 2, 3, 4: vial 62 lies in rack 3 (capacity 60) at sampler position 121.
TEST_P(InjectionOrderTest, SendsTheCommandsInTheOrderOfItsCase) {
  const COrderCase& c = GetParam();
  CMethodFileSettings settings;
  settings.nRackType[1] = 2;
  settings.nRackType[2] = 3;
  settings.nRackType[3] = 4;
  settings.bRinse = c.bRinse;
  settings.bStandards = c.bStandards;
  settings.nDownValue = 50;
  Method("order", settings);
  if (!c.bTrayAnnounced) {
    // The sampler already has rack 3's tray.
    ASSERT_EQ(SendSamplerCommand("TRAY=", 60, ReregisterCommsObject()), 1);
    m_sim.Sampler().ClearTranscript();
    s_nRackCapacity[0] = 21;
    s_nRackCapacity[1] = 40;
    s_nRackCapacity[2] = 60;
    s_bRacksChanged = 0;
    s_nCurrentRack = 3;
  }
  EXPECT_EQ(m_pSampler->StartMethod("order", c.nVial, 0.0F), 1);
  EXPECT_EQ(Sent(), Then(c.expected, kPulse));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, InjectionOrderTest,
    ::testing::Values(
        COrderCase{"VialZeroNoRinse", 0, 0, 0, true, {"HOME"}}, COrderCase{"VialZeroRinse", 0, 1, 0, true, {"RINSE"}},
        COrderCase{"StandardNoRinse", 3, 0, 1, true, {"HOME", "STD=3", "DOWN=50"}},
        COrderCase{"StandardRinse", 12, 1, 1, true, {"RINSE", "UP", "HOME", "STD=10", "DOWN=50"}},
        COrderCase{"RackTrayUnchangedNoRinse", 62, 0, 0, false, {"POS=120", "DOWN=50"}},
        COrderCase{"RackTrayToAnnounceNoRinse", 62, 0, 0, true, {"HOME", "TRAY=60", "POS=120", "DOWN=50"}},
        COrderCase{"RackTrayUnchangedRinse", 62, 1, 0, false, {"RINSE", "PUMP OFF", "TRAY=60", "POS=120", "DOWN=50"}},
        COrderCase{"RackTrayToAnnounceRinse",
                   62,
                   1,
                   0,
                   true,
                   {"HOME", "TRAY=60", "RINSE", "PUMP OFF", "TRAY=60", "POS=120", "DOWN=50"}}),
    [](const auto& tpi) { return std::string(tpi.param.pszName); });

TEST_F(AutoSamplerOnSimTest, ASecondInjectionFromTheSameRackSendsNoHome) {
  CMethodFileSettings settings;
  Method("same", settings);
  ASSERT_EQ(m_pSampler->StartMethod("same", 5, 0.0F), 1);
  m_sim.Sampler().ClearTranscript();
  ASSERT_EQ(m_pSampler->StartMethod("same", 6, 0.0F), 1);
  EXPECT_EQ(Sent(), Then({"POS=5", "DOWN=50"}, kPulse));
}

TEST_F(AutoSamplerOnSimTest, TheFirstVialOfRackOneGoesOutAsPosWithNoDigit) {
  CMethodFileSettings settings;
  settings.nDownValue = -5;
  Method("first", settings);
  ASSERT_EQ(m_pSampler->StartMethod("first", 1, 0.0F), 1);
  EXPECT_EQ(Sent(), Then({"HOME", "TRAY=21", "POS=", "DOWN=-5"}, kPulse));
}

TEST_F(AutoSamplerOnSimTest, AVialAboveTheTotalBecomesTheTotalLessOne) {
  CMethodFileSettings settings;  // four racks of type 0: 84 vials
  Method("clamp", settings);
  ASSERT_EQ(m_pSampler->StartMethod("clamp", 90, 0.0F), 1);
  // Vial 83: rack 4, position 83 - 63 + 3 * 21 = 83.
  EXPECT_EQ(Sent(), Then({"HOME", "TRAY=21", "POS=82", "DOWN=50"}, kPulse));
  m_sim.Sampler().ClearTranscript();
  ASSERT_EQ(m_pSampler->StartMethod("clamp", 84, 0.0F), 1);
  EXPECT_EQ(Sent(), Then({"POS=83", "DOWN=50"}, kPulse));
}

TEST_F(AutoSamplerOnSimTest, EveryLoadedStartPublishesTheRangeOfTheMethodsRacks) {
  std::vector<std::pair<int, int>> ranges;
  VialRangeHandler previous = SetVialRangeHandler([&](int a, int b) { ranges.emplace_back(a, b); });
  CMethodFileSettings settings;
  settings.nRackType[1] = 2;
  settings.nRackType[2] = 3;
  settings.nRackType[3] = 4;
  Method("range", settings);
  EXPECT_EQ(m_pSampler->StartMethod("range", 0, 0.0F), 1);
  EXPECT_EQ(m_pSampler->StartMethod("missing", 3, 0.0F), 0);
  SetVialRangeHandler(previous);
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 211}}));
  EXPECT_EQ(s_nTotalVials, 211);
}

TEST_F(AutoSamplerOnSimTest, AMethodThatDoesNotLoadSendsNothingAndChangesNothing) {
  s_nCurrentRack = 2;
  EXPECT_EQ(m_pSampler->StartMethod("nowhere", 5, 0.0F), 0);
  EXPECT_EQ(m_pSampler->StartMethod(CString("nowhere"), CString("5"), 1.0F), 0);
  EXPECT_EQ(m_pSampler->StartMethod(CString("nowhere")), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(s_nTotalVials, 84);
  EXPECT_EQ(s_nCurrentRack, 2);
}

struct CVialTextCase {
  const char* pszText;
  Lines expected;
  int nResult = 1;  // 0: the sampler refused the last line, which ended the injection
};

// Cases show as their names in test output.
void PrintTo(const CVialTextCase& c, std::ostream* os) { *os << "\"" << c.pszText << "\""; }

class VialTextTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<CVialTextCase> {};

TEST_P(VialTextTest, TheVialTextIsReadAsAtoiReadsIt) {
  Method("text", CMethodFileSettings());
  ASSERT_EQ(m_pSampler->StartMethod(CString("text"), CString(GetParam().pszText), 2.5F), GetParam().nResult);
  EXPECT_EQ(Sent(), GetParam().nResult == 1 ? Then(GetParam().expected, kPulse) : GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VialTextTest,
    ::testing::Values(CVialTextCase{"12", {"HOME", "TRAY=21", "POS=11", "DOWN=50"}},
                      CVialTextCase{"  7abc", {"HOME", "TRAY=21", "POS=6", "DOWN=50"}},
                      CVialTextCase{"letters", {"HOME"}}, CVialTextCase{"", {"HOME"}},
                      // The sampler refuses a negative position: three sends, and nothing after them.
                      CVialTextCase{"-3", {"HOME", "TRAY=21", "POS=-4", "POS=-4", "POS=-4"}, 0},
                      CVialTextCase{"99999999999999", {"HOME", "TRAY=21", "POS=82", "DOWN=50"}}));

TEST_F(AutoSamplerOnSimTest, StartMethodByNameUsesTheMethodsDefaultVial) {
  CMethodFileSettings settings;
  settings.nDefaultVial = 4;
  Method("default", settings);
  ASSERT_EQ(m_pSampler->StartMethod(CString("default")), 1);
  EXPECT_EQ(s_nDefaultVial, 4);
  EXPECT_EQ(Sent(), Then({"HOME", "TRAY=21", "POS=3", "DOWN=50"}, kPulse));
}

TEST_F(AutoSamplerOnSimTest, StandardsLeaveTheRackStateAlone) {
  CMethodFileSettings settings;
  settings.bStandards = 1;
  Method("std", settings);
  s_nCurrentRack = 3;
  ASSERT_EQ(m_pSampler->StartMethod("std", -2, 0.0F), 0);
  // A negative vial is not refused by the module; the sampler refuses it, three times, and the
  // injection ends there.
  EXPECT_EQ(Sent(), (Lines{"HOME", "STD=-2", "STD=-2", "STD=-2"}));
  EXPECT_EQ(s_nCurrentRack, 3);
  EXPECT_EQ(s_bRacksChanged, 1);
}

TEST_F(AutoSamplerOnSimTest, AnUnacknowledgedCommandIsSentThreeTimesAndEndsTheSequenceWithZero) {
  CSimulatorFaults faults;
  faults.m_sErrorReply = "ERR:BUSY";
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  Method("busy", CMethodFileSettings());
  ASSERT_EQ(m_pSampler->StartMethod("busy", 0, 0.0F), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray line would have arrived
  EXPECT_EQ(Sent(), (Lines{"HOME", "HOME", "HOME"}));
}

TEST_F(AutoSamplerOnSimTest, ASilentSamplerStopsTheSequenceAtItsFirstCommand) {
  CSimulatorFaults faults;
  faults.m_bSilent = true;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  Method("silent", CMethodFileSettings());
  bool bRaised = false;
  try {
    m_pSampler->StartMethod("silent", 30, 0.0F);
  } catch (CCommunicationsException* pException) {
    bRaised = true;
    pException->Delete();
  }
  EXPECT_TRUE(bRaised);
  EXPECT_EQ(Sent(), Lines(4, "HOME"));
  // The rack is stored only after "TRAY="; the fault leaves the tray to be given again, to a
  // sampler that may have been switched off and on.
  EXPECT_EQ(s_bRacksChanged, 1);
  EXPECT_EQ(s_nCurrentRack, 1);
  EXPECT_EQ(m_sim.Messages().size(), 1U);
}

TEST_F(AutoSamplerOnSimTest, TheStartPulseSetsTheAuxiliaryOutputForOneSecond) {
  ASSERT_EQ(m_pSampler->StartMethod(), 1);
  EXPECT_EQ(Sent(), kPulse);
  const CSamplerState state = m_sim.Sampler().GetState();
  ASSERT_EQ(state.m_vecAux1Pulses.size(), 1U);
  EXPECT_GT(state.m_vecAux1Pulses[0].m_dWidthMs, 1000.0);
}

TEST_F(AutoSamplerOnSimTest, StopMethodSendsTheProbeHome) {
  EXPECT_EQ(m_pSampler->StopMethod(), 1);
  EXPECT_EQ(Sent(), Lines{"HOME"});
}

}  // namespace
