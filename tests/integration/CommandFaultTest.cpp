// Line faults one level up, where the module judges the reply: SendSamplerCommand's three sends
// and the injection sequence. Shows what the module does with an echoing sampler and with
// line ends other than the TX-500's carriage return, and that a silent sampler costs each
// call no more than its waits.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FaultFixture.h"
#include "autosampler/SamplerCommand.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const Lines kVial5 = {"HOME", "TRAY=21", "POS=4", "DOWN=50", "SET AUX=1", "RES AUX=1"};

using CommandFaultTest = FaultTest;

// The echoed line comes first and is taken as the reply; it is not "OK:", so the command goes
// out again, three times in all, and is counted as refused. (With numbered replies no answer
// is ever "OK:", which keeps the count exact whatever the timing.)
TEST_F(CommandFaultTest, AnEchoingSamplerGetsEveryCommandThreeTimesAndRefusesIt) {
  CSimulatorFaults faults = Numbered();
  faults.m_bEcho = true;
  SetFaults(faults);
  const CCallResult result = Measure([&] { return SendSamplerCommand("HOME", 0, Link()); });
  ASSERT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_EQ(result.nResult, 0);
  EXPECT_LT(result.dWallMs, CallBoundMs(kMaxCommandSends, kShortTimeoutMs));
  ASSERT_TRUE(Sampler().WaitForReceivedLines(3, 2000));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(SentLines(), Lines(3, "HOME"));
  ExpectFaultMessages(m_sim, 0);
}

// CR ends the line and the LF behind it stays in the port until the next command's drain takes
// it: with both arriving together every command is acknowledged at its first send.
TEST_F(CommandFaultTest, CrLfLineEndsRunTheSequenceAsCarriageReturnsDo) {
  CSimulatorFaults faults;
  faults.m_eLineEnd = ESimulatorLineEnd::CRLF;
  SetFaults(faults);
  Method("vial5", CMethodFileSettings());
  EXPECT_EQ(m_pSampler->StartMethod("vial5", 5, 0.0F), 1);
  EXPECT_EQ(SentLines(), kVial5);
}

// The limit of that: an LF that lands only after the next command has gone out leads that
// command's reply ("\nOK:"), which is not "OK:". The command is sent three times and refused,
// and so is every one after it on such a line. Nothing is taken for another command's answer:
// the numbers show each reply answers its own command.
TEST_F(CommandFaultTest, ALateLineFeedSpoilsTheNextReplyButIsNeverAnotherCommandsAnswer) {
  CSimulatorFaults faults;
  faults.m_eLineEnd = ESimulatorLineEnd::CRLF;
  faults.m_nChunkSize = 4;  // "OK:\r", then the LF 100 ms later
  faults.m_nChunkGapMs = 100;
  SetFaults(faults);
  EXPECT_EQ(SendSamplerCommand("HOME", 0, Link()), 1);
  EXPECT_EQ(SendSamplerCommand("UP", 0, Link()), 0);
  EXPECT_EQ(SentLines(), (Lines{"HOME", "UP", "UP", "UP"}));

  faults.m_bNumberReplies = true;
  faults.m_nChunkSize = 5;  // "OK:5\r" (the numbers stay below 10 here), then the LF
  SetFaults(faults);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(Exchange("RINSE\r").eOutcome, EOutcome::Returned);
  for (int i = 0; i < 2; ++i) {
    const size_t nBefore = SentLines().size();
    ASSERT_EQ(Exchange("RINSE\r").eOutcome, EOutcome::Returned);
    EXPECT_EQ(m_strLastReply.substr(0, 1), "\n");
    ExpectAnswersItsOwnCommand(m_strLastReply, SentLines(), nBefore, "RINSE");
  }
  ExpectFaultMessages(m_sim, 0);
}

// LF alone never ends a line: the first command waits four times, then the fault goes to the
// host and the sequence stops there.
TEST_F(CommandFaultTest, LfLineEndsStopTheSequenceAtItsFirstCommand) {
  CSimulatorFaults faults;
  faults.m_eLineEnd = ESimulatorLineEnd::LF;
  SetFaults(faults);
  Method("vial5", CMethodFileSettings());
  const CCallResult result = Measure([&] { return m_pSampler->StartMethod("vial5", 5, 0.0F); });
  EXPECT_EQ(result.eOutcome, EOutcome::CommunicationsException) << OutcomeName(result.eOutcome);
  EXPECT_LT(result.dWallMs, CallBoundMs(1, kShortTimeoutMs));
  ExpectNoSpinning(result, true);
  EXPECT_EQ(SentLines(), Lines(4, "HOME"));
  ExpectFaultMessages(m_sim, 1);
  RebuildAndExpectAGoodExchange();
}

// Lower-case and garbled answers are refusals: the first command costs three sends and no
// wait, and the injection ends there with 0.
TEST_F(CommandFaultTest, RefusingRepliesEndTheSequenceAtItsFirstCommand) {
  for (const bool bLower : {true, false}) {
    CSimulatorFaults faults;
    faults.m_bLowerCase = bLower;
    faults.m_bGarble = !bLower;
    SetFaults(faults);
    Method("vial5", CMethodFileSettings());
    ResetRackState();
    const size_t nBefore = SentLines().size();
    const CCallResult result = Measure([&] { return m_pSampler->StartMethod("vial5", 5, 0.0F); });
    ASSERT_EQ(result.eOutcome, EOutcome::Returned);
    EXPECT_EQ(result.nResult, 0);
    EXPECT_LT(result.dWallMs, CallBoundMs(kMaxCommandSends, kShortTimeoutMs));
    std::this_thread::sleep_for(50ms);
    const Lines sent = SentLines();
    EXPECT_EQ(Lines(sent.begin() + static_cast<long>(nBefore), sent.end()), Lines(kMaxCommandSends, kVial5[0]));
  }
  ExpectFaultMessages(m_sim, 0);
}

}  // namespace
