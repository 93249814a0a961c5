// A command the sampler refuses ends the injection there: the refused line goes out three
// times, nothing after it reaches the sampler, and the call reports 0. The start pulse still
// resets the output after a refused set.

#include <gtest/gtest.h>

#include "AutoSamplerTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

Lines Then(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lines before, then the refused line three times.
Lines Refused(const Lines& before, const std::string& strLine) { return Then(before, Lines(3, strLine)); }

struct CRefusalCase {
  const char* pszName;
  const char* pszRefused;  // the text the refused lines start with
  int nVial;
  int bRinse;
  int bStandards;
  Lines expected;
};

// Cases show as their names in test output.
void PrintTo(const CRefusalCase& c, std::ostream* os) { *os << c.pszName; }

class RefusalTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<CRefusalCase> {};

// Rack types 0, 2, 3, 4: vial 62 lies in rack 3 (capacity 60) at sampler position 121.
TEST_P(RefusalTest, TheInjectionEndsAtTheRefusedCommandWithZero) {
  const CRefusalCase& c = GetParam();
  CSimulatorFaults faults;
  faults.m_sRefusePrefix = c.pszRefused;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  CMethodFileSettings settings({0, 2, 3, 4});
  settings.bRinse = c.bRinse;
  settings.bStandards = c.bStandards;
  Method("refused", settings);
  EXPECT_EQ(m_pSampler->StartMethod("refused", c.nVial, 0.0F), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray line would have arrived
  EXPECT_EQ(Sent(), c.expected);
}

const Lines kRackRinse = {"HOME", "TRAY=60", "RINSE", "PUMP OFF", "TRAY=60", "POS=120", "DOWN=50"};

Lines RackRinseUpTo(std::size_t nLines) { return Lines(kRackRinse.begin(), kRackRinse.begin() + nLines); }

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusalTest,
    ::testing::Values(
        CRefusalCase{"Home", "HOME", 62, 1, 0, Refused({}, "HOME")},
        CRefusalCase{"Tray", "TRAY=", 62, 1, 0, Refused({"HOME"}, "TRAY=60")},
        CRefusalCase{"Rinse", "RINSE", 62, 1, 0, Refused(RackRinseUpTo(2), "RINSE")},
        CRefusalCase{"PumpOff", "PUMP OFF", 62, 1, 0, Refused(RackRinseUpTo(3), "PUMP OFF")},
        CRefusalCase{"Position", "POS=", 62, 1, 0, Refused(RackRinseUpTo(5), "POS=120")},
        CRefusalCase{"Down", "DOWN=", 62, 1, 0, Refused(RackRinseUpTo(6), "DOWN=50")},
        CRefusalCase{"SetAux", "SET AUX", 62, 1, 0, Then(Refused(kRackRinse, "SET AUX=1"), {"RES AUX=1"})},
        CRefusalCase{"ResAux", "RES AUX", 62, 1, 0, Refused(Then(kRackRinse, {"SET AUX=1"}), "RES AUX=1")},
        CRefusalCase{"VialZero", "RINSE", 0, 1, 0, Refused({}, "RINSE")},
        CRefusalCase{"StandardUp", "UP", 12, 1, 1, Refused({"RINSE"}, "UP")},
        CRefusalCase{"Standard", "STD=", 12, 1, 1, Refused({"RINSE", "UP", "HOME"}, "STD=10")}),
    [](const auto& tpi) { return std::string(tpi.param.pszName); });

struct CTrayRefusal {
  const char* pszName;
  const char* pszRefused;
};

// Cases show as their names in test output.
void PrintTo(const CTrayRefusal& c, std::ostream* os) { *os << c.pszName; }

class TrayRefusalTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<CTrayRefusal> {};

// The sampler was never given the tray, so the next injection gives it, wherever it stopped.
TEST_P(TrayRefusalTest, TheNextInjectionAnnouncesTheTrayAgain) {
  CSimulatorFaults faults;
  faults.m_sRefusePrefix = GetParam().pszRefused;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  Method("tray", CMethodFileSettings({0, 2, 3, 4}));
  s_nCurrentRack = 1;
  ASSERT_EQ(m_pSampler->StartMethod("tray", 62, 0.0F), 0);
  EXPECT_EQ(s_nCurrentRack, 1) << "the rack is stored only once the sampler has its tray";
  EXPECT_EQ(s_bRacksChanged, 1);

  ASSERT_TRUE(m_sim.Sampler().SetFaults(CSimulatorFaults()));
  m_sim.Sampler().ClearTranscript();
  EXPECT_EQ(m_pSampler->StartMethod("tray", 62, 0.0F), 1);
  EXPECT_EQ(Sent(), (Lines{"HOME", "TRAY=60", "POS=120", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
  EXPECT_EQ(s_nCurrentRack, 3);
  EXPECT_EQ(m_sim.Sampler().GetState().m_nTrayCapacity, 60);
}

INSTANTIATE_TEST_SUITE_P(Announcements, TrayRefusalTest,
                         ::testing::Values(CTrayRefusal{"Home", "HOME"}, CTrayRefusal{"Tray", "TRAY="}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

TEST_F(AutoSamplerOnSimTest, ARefusedHomeIsWhatStopMethodReports) {
  CSimulatorFaults faults;
  faults.m_sRefusePrefix = "HOME";
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  EXPECT_EQ(m_pSampler->StopMethod(), 0);
  ASSERT_TRUE(m_sim.Sampler().SetFaults(CSimulatorFaults()));
  EXPECT_EQ(m_pSampler->StopMethod(), 1);
  EXPECT_EQ(Sent(), Then(Refused({}, "HOME"), {"HOME"}));
  EXPECT_TRUE(m_sim.Sampler().GetState().m_bHome);
}

TEST_F(AutoSamplerOnSimTest, ARefusedSetLeavesTheOutputOffAndThePulseReportsZero) {
  CSimulatorFaults faults;
  faults.m_sRefusePrefix = "SET AUX";
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  EXPECT_EQ(m_pSampler->StartMethod(), 0);
  EXPECT_EQ(Sent(), Then(Refused({}, "SET AUX=1"), {"RES AUX=1"}));
  const CSamplerState state = m_sim.Sampler().GetState();
  EXPECT_FALSE(state.m_bAux1On);
  EXPECT_TRUE(state.m_vecAux1Pulses.empty()) << "no acquisition was started";
}

}  // namespace
