// The sampler's line going away: halfway through an answer, after a command, in the middle of
// an injection sequence; and coming back under a new pseudo-terminal name, as a USB adapter
// that is plugged in again. The port's fault (CSerialPortException, a CUserException) reaches
// the caller at once, after one user message, and the host's reset brings the link back.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FaultFixture.h"
#include "platform/hostsupport/HostAbort.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class HangUpFaultTest : public FaultTest {
 protected:
  // The device is back under another name: the registry's Port names it, the host resets the
  // link and opens it again.
  void PlugBackInUnderANewName() {
    const std::string strOld = Sampler().GetDevicePath();
    SetFaults(CSimulatorFaults());
    std::string strError;
    ASSERT_TRUE(Sampler().Reopen(&strError)) << strError;
    ASSERT_NE(Sampler().GetDevicePath(), strOld) << "a new pseudo-terminal";
    m_sim.WritePort(Sampler().GetDevicePath());
  }
};

TEST_F(HangUpFaultTest, HangUpMidAnswerRaisesThePortsFaultAtOnce) {
  CSimulatorFaults faults = Numbered();
  faults.m_nHangUpMidAnswer = 1;
  SetFaults(faults);
  const CCallResult result = Exchange("HOME\r");
  ASSERT_EQ(result.eOutcome, EOutcome::PortException) << OutcomeName(result.eOutcome);
  EXPECT_EQ(result.strException.rfind(Link()->GetPortName().Str() + ": ", 0), 0U) << result.strException;
  EXPECT_LT(result.dWallMs, static_cast<double>(kShortTimeoutMs)) << "seen at once, not after a time-out";
  ExpectNoSpinning(result, true);
  ExpectFaultMessages(m_sim, 1);
  EXPECT_EQ(SentLines(), Lines{"HOME"});
  EXPECT_EQ(m_strLastReply, "") << "half an answer is no answer";
}

TEST_F(HangUpFaultTest, AfterAHangUpEveryExchangeFailsAtOnceUntilTheHostResets) {
  CSimulatorFaults faults = Numbered();
  faults.m_nHangUpAfter = 1;
  SetFaults(faults);
  const CCallResult first = Exchange("HOME\r");
  ASSERT_EQ(first.eOutcome, EOutcome::Returned);
  EXPECT_EQ(m_strLastReply, "OK:1");
  ASSERT_TRUE(Sampler().WaitForHangUp(3000));

  // The device is gone: found by the drain, before anything is written.
  const CCallResult result = Exchange("TRAY=21\r");
  ASSERT_EQ(result.eOutcome, EOutcome::PortException) << OutcomeName(result.eOutcome);
  EXPECT_LT(result.dWallMs, static_cast<double>(kShortTimeoutMs));
  ExpectFaultMessages(m_sim, 1);

  // Opening again is not enough: the class still counts the port as open, so InitialiseComms
  // changes nothing and the next exchange fails the same way, with a message of its own.
  PlugBackInUnderANewName();
  EXPECT_EQ(m_pSampler->InitialiseComms(), 1);
  EXPECT_EQ(Exchange("TRAY=21\r").eOutcome, EOutcome::PortException);
  ExpectFaultMessages(m_sim, 2);
  EXPECT_EQ(SentLines(), Lines{"HOME"});

  // Reset Communications: a new link on the device's new name.
  RebuildAndExpectAGoodExchange();
  ExpectFaultMessages(m_sim, 2);
}

TEST_F(HangUpFaultTest, AnUnpluggedSamplerIsFoundWhileTheAnswerIsAwaited) {
  CSimulatorFaults faults = Numbered();
  faults.m_bSilent = true;
  SetFaults(faults);
  Link()->SetTimeout(5000);
  std::thread unplug([this] {
    Sampler().WaitForReceivedLines(1, 3000);
    std::this_thread::sleep_for(100ms);
    Sampler().HangUp();
  });
  const CCallResult result = Exchange("HOME\r");
  unplug.join();
  ASSERT_EQ(result.eOutcome, EOutcome::PortException) << OutcomeName(result.eOutcome);
  EXPECT_LT(result.dWallMs, 3000.0) << "well before the 5 s wait ends";
  ExpectNoSpinning(result, true);
  ExpectFaultMessages(m_sim, 1);
  PlugBackInUnderANewName();
  RebuildAndExpectAGoodExchange();
}

struct CSequenceHangUp {
  const char* pszName;
  CSimulatorFaults faults;
  Lines possiblySent;  // the sequence stops within these lines, all the ones before it included
  size_t nAtLeast;
};

void PrintTo(const CSequenceHangUp& c, std::ostream* pStream) { *pStream << c.pszName; }

class SequenceHangUpTest : public HangUpFaultTest, public ::testing::WithParamInterface<CSequenceHangUp> {};

// Vial 5 of a method of four small racks: HOME, TRAY=21, POS=4, DOWN=50, then the pulse.
TEST_P(SequenceHangUpTest, TheFaultReachesTheCallerAndNothingAfterItIsSent) {
  const CSequenceHangUp& c = GetParam();
  Method("vial5", CMethodFileSettings());
  SetFaults(c.faults);
  const CCallResult result = Measure([&] { return m_pSampler->StartMethod("vial5", 5, 0.0F); });
  ASSERT_EQ(result.eOutcome, EOutcome::PortException) << OutcomeName(result.eOutcome);
  EXPECT_LT(result.dWallMs, static_cast<double>(kShortTimeoutMs) + kCallMarginMs);
  ExpectFaultMessages(m_sim, 1);
  std::this_thread::sleep_for(100ms);
  const Lines sent = SentLines();
  ASSERT_GE(sent.size(), c.nAtLeast);
  ASSERT_LE(sent.size(), c.possiblySent.size());
  EXPECT_EQ(sent, Lines(c.possiblySent.begin(), c.possiblySent.begin() + static_cast<long>(sent.size())));

  // Back under a new name, reset: the same injection runs whole, its tray given first.
  PlugBackInUnderANewName();
  RebuildAndExpectAGoodExchange();
  SetFaults(CSimulatorFaults());
  const size_t nBefore = SentLines().size();
  // The sampler may have been switched off and on: the fault left the tray to be given again.
  EXPECT_EQ(s_bRacksChanged, 1);
  EXPECT_EQ(m_pSampler->StartMethod("vial5", 5, 0.0F), 1);
  const Lines again = SentLines();
  EXPECT_EQ(s_bRacksChanged, 0);
  EXPECT_EQ(s_nCurrentRack, 1);
  EXPECT_EQ(Lines(again.begin() + static_cast<long>(nBefore), again.end()),
            (Lines{"HOME", "TRAY=21", "POS=4", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
}

CSimulatorFaults HangUpAfter(int n) {
  CSimulatorFaults f;
  f.m_nHangUpAfter = n;
  return f;
}
CSimulatorFaults HangUpMidAnswer(int n) {
  CSimulatorFaults f;
  f.m_nHangUpMidAnswer = n;
  return f;
}

// After the second command the drain finds the device gone before POS=4 is written, unless the
// write slips in while the simulator is still closing; either way nothing follows.
INSTANTIATE_TEST_SUITE_P(
    Sequence, SequenceHangUpTest,
    ::testing::Values(
        CSequenceHangUp{"AfterTheTray", HangUpAfter(2), {"HOME", "TRAY=21", "POS=4"}, 2},
        CSequenceHangUp{"MidAnswerToThePosition", HangUpMidAnswer(3), {"HOME", "TRAY=21", "POS=4"}, 3},
        // The fault came before the TRAY= was acknowledged: the tray is given again all the same
        // (before, the sampler, never given one, refused the position).
        CSequenceHangUp{"MidAnswerToTheFirstCommand", HangUpMidAnswer(1), {"HOME"}, 1}),
    [](const ::testing::TestParamInfo<CSequenceHangUp>& tested) { return std::string(tested.param.pszName); });

// The host's abort of the first injection after a fault, before its tray went out (the request
// standing before the call, or coming while the sampler answers the HOME): the sampler, switched
// off and on while the line was down, has forgotten its tray, and the next injection still gives
// it the tray first. Before, the abort took the fault's mark along, and the position went out to
// a sampler with no tray (ERR:NOTRAY three times, the injection refused).
struct CAbortAfterFault {
  const char* pszName;
  std::size_t nLinesBeforeAbort;  // 0: the request stands before the call
  Lines sentBeforeTheAbort;
};

void PrintTo(const CAbortAfterFault& c, std::ostream* pStream) { *pStream << c.pszName; }

class AbortAfterFaultTest : public HangUpFaultTest, public ::testing::WithParamInterface<CAbortAfterFault> {
 protected:
  void TearDown() override {
    ClearHostAbort();
    HangUpFaultTest::TearDown();
  }
};

TEST_P(AbortAfterFaultTest, TheTrayIsStillGivenAgainAfterTheFault) {
  const CAbortAfterFault& c = GetParam();
  Method("vial5", CMethodFileSettings());
  ASSERT_EQ(m_pSampler->StartMethod("vial5", 5, 0.0F), 1);
  // The line goes down in the next injection, after its position (same rack: no tray).
  SetFaults(HangUpAfter(1));
  ASSERT_EQ(Measure([&] { return m_pSampler->StartMethod("vial5", 5, 0.0F); }).eOutcome, EOutcome::PortException);

  // The sampler is switched off and on: it comes back with no tray, under a new name.
  Sampler().Stop();
  std::string strError;
  ASSERT_TRUE(Sampler().Start(&strError)) << strError;
  m_sim.WritePort(Sampler().GetDevicePath());
  RebuildAndExpectAGoodExchange();
  SetFaults(CSimulatorFaults());
  Sampler().ClearTranscript();

  if (c.nLinesBeforeAbort == 0) {
    RequestHostAbort();
  } else {
    // A late answer, so that the request comes while the line's exchange is under way.
    Link()->SetTimeout(5000);
    CSimulatorFaults faults;
    faults.m_nDelayMs = 500;
    SetFaults(faults);
  }
  std::thread aborter([&] {
    if (c.nLinesBeforeAbort != 0 && Sampler().WaitForReceivedLines(c.nLinesBeforeAbort, 5000)) {
      RequestHostAbort();
    }
  });
  bool bAborted = false;
  try {
    m_pSampler->StartMethod("vial5", 5, 0.0F);
  } catch (CHostAbortException* pException) {
    bAborted = true;
    pException->Delete();
  }
  aborter.join();
  ASSERT_TRUE(bAborted);
  EXPECT_EQ(SentLines(), c.sentBeforeTheAbort);

  ClearHostAbort();
  SetFaults(CSimulatorFaults());
  Link()->SetTimeout(kShortTimeoutMs);
  Sampler().ClearTranscript();
  EXPECT_EQ(m_pSampler->StartMethod("vial5", 5, 0.0F), 1);
  EXPECT_EQ(SentLines(), (Lines{"HOME", "TRAY=21", "POS=4", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
  EXPECT_EQ(Sampler().GetState().m_nTrayCapacity, 21);
}

INSTANTIATE_TEST_SUITE_P(Points, AbortAfterFaultTest,
                         ::testing::Values(CAbortAfterFault{"BeforeTheFirstCommand", 0, {}},
                                           CAbortAfterFault{"WhileTheHomeIsAnswered", 1, {"HOME"}}),
                         [](const ::testing::TestParamInfo<CAbortAfterFault>& tested) {
                           return std::string(tested.param.pszName);
                         });

}  // namespace
