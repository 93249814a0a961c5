// A host's abort over a real pty: the module stops at its next command or wait step, the
// exchange under way finishes, and nothing after the abort reaches the sampler.

#include <gtest/gtest.h>

#include <thread>

#include "AutoSamplerTestSupport.h"
#include "autosampler/SamplerCommand.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/mfc/Clock.h"

namespace {

using Lines = std::vector<std::string>;

// Long enough that only the abort can end it; a module that ignores the abort fails by its lines.
constexpr int kLongWaitSeconds = 20;
constexpr int kLineWaitMs = (kLongWaitSeconds + 5) * 1000;

class HostAbortTest : public AutoSamplerOnSimTest {
 protected:
  void SetUp() override {
    ClearHostAbort();
    m_nLiveAtStart = AfxGetLiveExceptionCount();
    AutoSamplerOnSimTest::SetUp();
  }
  void TearDown() override {
    ClearHostAbort();
    AutoSamplerOnSimTest::TearDown();
    EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart) << "an exception was leaked";
    EXPECT_EQ(GetTimerResolutionRequests(), 0) << "an aborted wait gives its 1 ms request back";
  }

  // Runs the call while another thread requests the abort once the sampler has received
  // nLinesFirst lines (at once when 0); true when the call ended with CHostAbortException.
  template <class TCall>
  bool AbortAfter(std::size_t nLinesFirst, TCall call) {
    std::thread aborter([&] {
      if (nLinesFirst == 0 || m_sim.Sampler().WaitForReceivedLines(nLinesFirst, kLineWaitMs)) {
        RequestHostAbort();
      }
    });
    if (nLinesFirst == 0) {
      aborter.join();
    }
    bool bAborted = false;
    try {
      call();
    } catch (CHostAbortException* pException) {
      bAborted = true;
      pException->Delete();
    }
    if (aborter.joinable()) {
      aborter.join();
    }
    return bAborted;
  }

  long m_nLiveAtStart = 0;
};

struct CSequenceAbortCase {
  const char* pszName;
  int bRinse;
  int nRinseTime;
  int nDownTime;
  std::size_t nLinesBeforeAbort;  // 0: the abort stands before the call
  Lines expected;
};

// Cases show as their names in test output.
void PrintTo(const CSequenceAbortCase& c, std::ostream* os) { *os << c.pszName; }

class SequenceAbortTest : public HostAbortTest, public ::testing::WithParamInterface<CSequenceAbortCase> {};

// Vial 5 of four racks of type 0: rack 1, capacity 21, sampler position 5.
TEST_P(SequenceAbortTest, NothingAfterTheAbortReachesTheSampler) {
  const CSequenceAbortCase& c = GetParam();
  CMethodFileSettings settings;
  settings.bRinse = c.bRinse;
  settings.nRinseTime = c.nRinseTime;
  settings.nDownTime = c.nDownTime;
  Method("abort", settings);
  EXPECT_TRUE(AbortAfter(c.nLinesBeforeAbort, [&] { m_pSampler->StartMethod("abort", 5, 0.0F); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray line would have arrived
  EXPECT_EQ(Sent(), c.expected);
  EXPECT_TRUE(IsHostAbortRequested()) << "the request stands until the host withdraws it";
}

INSTANTIATE_TEST_SUITE_P(
    Points, SequenceAbortTest,
    ::testing::Values(CSequenceAbortCase{"BeforeTheFirstCommand", 0, 0, 0, 0, {}},
                      CSequenceAbortCase{"DuringTheRinseWait", 1, kLongWaitSeconds, 0, 3, {"HOME", "TRAY=21", "RINSE"}},
                      CSequenceAbortCase{
                          "DuringTheDownWait", 0, 0, kLongWaitSeconds, 4, {"HOME", "TRAY=21", "POS=4", "DOWN=50"}}),
    [](const auto& tpi) { return std::string(tpi.param.pszName); });

TEST_F(HostAbortTest, TheAnswerUnderWayIsTakenAndThePulseStopsInItsWait) {
  // The answer comes late, so the abort falls inside the exchange of "SET AUX=1".
  ReregisterCommsObject()->SetTimeout(5000);
  CSimulatorFaults faults;
  faults.m_nDelayMs = 1500;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  EXPECT_TRUE(AbortAfter(1, [&] { m_pSampler->StartMethod(); }));
  EXPECT_EQ(Sent(), Lines{"SET AUX=1"});
  EXPECT_TRUE(m_sim.Sampler().GetState().m_bAux1On) << "the sampler acted on the line that was under way";

  // Withdrawn, the request no longer stands in the way of making the sampler safe.
  ClearHostAbort();
  ASSERT_TRUE(m_sim.Sampler().SetFaults(CSimulatorFaults()));
  EXPECT_EQ(SendSamplerCommand("RES AUX=1", 0, ReregisterCommsObject()), 1);
  EXPECT_FALSE(m_sim.Sampler().GetState().m_bAux1On);
}

struct CCommandAbortCase {
  const char* pszName;
  const char* pszReply;  // what the sampler answers, late; empty for "OK:"
  bool bAborted;
  int nResult;
};

// Cases show as their names in test output.
void PrintTo(const CCommandAbortCase& c, std::ostream* os) { *os << c.pszName; }

class CommandAbortTest : public HostAbortTest, public ::testing::WithParamInterface<CCommandAbortCase> {};

// An acknowledged exchange completes as if nothing had been asked; a refused one is not sent again.
TEST_P(CommandAbortTest, TheExchangeUnderWayFinishesAndNoFurtherSendBegins) {
  ReregisterCommsObject()->SetTimeout(5000);
  CSimulatorFaults faults;
  faults.m_nDelayMs = 1000;
  faults.m_sErrorReply = GetParam().pszReply;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  int nResult = -1;
  EXPECT_EQ(AbortAfter(1, [&] { nResult = SendSamplerCommand("HOME", 0, ReregisterCommsObject()); }),
            GetParam().bAborted);
  EXPECT_EQ(nResult, GetParam().nResult);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Sent(), Lines{"HOME"});
}

INSTANTIATE_TEST_SUITE_P(Replies, CommandAbortTest,
                         ::testing::Values(CCommandAbortCase{"Acknowledged", "", false, 1},
                                           CCommandAbortCase{"Refused", "NO:", true, -1}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

// A method whose racks differ from those the sampler was last given (21 positions a rack, then
// 60): its injection is aborted before its TRAY= goes out, and the next one gives the tray all
// the same. Before, the abort took the rack change along: vial 65 went out as POS=64 to a
// sampler still set for 21 positions a rack, a place in its fourth rack, not vial 5 of the second.
TEST_F(HostAbortTest, ARackChangeCutShortBeforeItsTrayIsGivenByTheNextInjection) {
  Method("small", CMethodFileSettings({0, 0, 0, 0}));
  Method("large", CMethodFileSettings({3, 3, 3, 3}));
  ASSERT_EQ(m_pSampler->StartMethod("small", 25, 0.0F), 1);
  ASSERT_EQ(Sent(), (Lines{"HOME", "TRAY=21", "POS=24", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
  m_sim.Sampler().ClearTranscript();

  // The abort comes while the sampler answers the HOME of the rack change.
  CSimulatorFaults faults;
  faults.m_nDelayMs = 500;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  ReregisterCommsObject()->SetTimeout(5000);
  EXPECT_TRUE(AbortAfter(1, [&] { m_pSampler->StartMethod("large", 65, 0.0F); }));
  EXPECT_EQ(Sent(), Lines{"HOME"});

  ClearHostAbort();
  ASSERT_TRUE(m_sim.Sampler().SetFaults(CSimulatorFaults()));
  m_sim.Sampler().ClearTranscript();
  EXPECT_EQ(m_pSampler->StartMethod("large", 65, 0.0F), 1);
  EXPECT_EQ(Sent(), (Lines{"HOME", "TRAY=60", "POS=64", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
  EXPECT_EQ(m_sim.Sampler().GetState().m_nTrayCapacity, 60);
}

TEST_F(HostAbortTest, AStandingRequestStopsEveryOperationBeforeItSendsAnything) {
  RequestHostAbort();
  for (auto call : {+[](CTrevoraAutoSampler& s) { s.StartMethod(); }, +[](CTrevoraAutoSampler& s) { s.StopMethod(); },
                    +[](CTrevoraAutoSampler& s) { s.Timer(0); }}) {
    bool bAborted = false;
    try {
      call(*m_pSampler);
    } catch (CHostAbortException* pException) {
      bAborted = true;
      pException->Delete();
    }
    EXPECT_TRUE(bAborted);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray line would have arrived
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
