// Every line fault the simulated sampler shows, against one exchange of the link
// (SendAndReceiveAS) with a port time-out of 300 ms and numbered replies. For each: the call
// ends within four waits, with no exception but the documented one, one user message per
// failed exchange, a reply that answers its own command, no spinning; what the fault leaves
// on the line is never the answer to the next command; and a rebuilt link works again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FaultFixture.h"

namespace {

using namespace std::chrono_literals;

std::string Noisy(const std::string& strText) {
  std::string strNoisy(1, '\0');
  for (char ch : strText) {
    strNoisy += static_cast<char>(static_cast<unsigned char>(ch) | 0x80u);
  }
  return strNoisy;
}

std::string Padded(const std::string& strText, size_t nLength) {
  std::string str = strText;
  str.resize(std::max(nLength, str.size()), 'X');
  return str;
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

struct CLinkFault {
  const char* pszName;
  CSimulatorFaults faults;                         // numbered replies are added
  std::function<void(CSimulatedSampler&)> before;  // what happens on the line before the command
  EOutcome eOutcome;
  int nSends;         // lines the exchange writes
  int nAnsweredSend;  // of these, the one whose answer comes back (1 = the first)
  // The reply, given the sequence number of the answered line.
  std::function<std::string(std::uint64_t)> expectedReply;
  // How long what the fault still sends takes to land, before the next command.
  int nSettleMs = 0;
  // Nothing arrives while the module waits, so the whole process must be idle.
  bool bQuietLine = true;
};

CSimulatorFaults Silent() {
  CSimulatorFaults f;
  f.m_bSilent = true;
  return f;
}
CSimulatorFaults AnswerNth(int n) {
  CSimulatorFaults f;
  f.m_nAnswerNth = n;
  return f;
}
CSimulatorFaults Delay(int nMs) {
  CSimulatorFaults f;
  f.m_nDelayMs = nMs;
  return f;
}
CSimulatorFaults Chunks(int nSize, int nGapMs) {
  CSimulatorFaults f;
  f.m_nChunkSize = nSize;
  f.m_nChunkGapMs = nGapMs;
  return f;
}
CSimulatorFaults LineEnd(ESimulatorLineEnd e) {
  CSimulatorFaults f;
  f.m_eLineEnd = e;
  return f;
}
CSimulatorFaults Stale(const std::string& strText) {
  CSimulatorFaults f;
  f.m_sStaleText = strText;
  return f;
}
CSimulatorFaults Echo() {
  CSimulatorFaults f;
  f.m_bEcho = true;
  return f;
}
CSimulatorFaults ErrorReply(const std::string& strText) {
  CSimulatorFaults f;
  f.m_sErrorReply = strText;
  return f;
}
CSimulatorFaults LowerCase() {
  CSimulatorFaults f;
  f.m_bLowerCase = true;
  return f;
}
CSimulatorFaults Garble() {
  CSimulatorFaults f;
  f.m_bGarble = true;
  return f;
}
CSimulatorFaults Noise() {
  CSimulatorFaults f;
  f.m_bNoise = true;
  return f;
}
CSimulatorFaults LongAnswer(int n) {
  CSimulatorFaults f;
  f.m_nLongAnswer = n;
  return f;
}

void Inject(CSimulatedSampler& sampler, const std::string& strBytes) {
  sampler.InjectBytes(strBytes);
  std::this_thread::sleep_for(50ms);  // on the line before the command goes out
}

auto Ok = [](std::uint64_t n) { return "OK:" + Number(n); };

std::vector<CLinkFault> LinkFaults() {
  return {
      {"Silent", Silent(), nullptr, EOutcome::CommunicationsException, 4, 0, nullptr},
      {"AnswersOnlyTheSecondSend", AnswerNth(2), nullptr, EOutcome::Returned, 2, 2, Ok},
      {"AnswersOnlyTheFourthSend", AnswerNth(4), nullptr, EOutcome::Returned, 4, 4, Ok},
      {"AnswersOnlyTheFifthSend", AnswerNth(5), nullptr, EOutcome::CommunicationsException, 4, 0, nullptr},
      {"AnswerJustInsideTheTimeOut", Delay(200), nullptr, EOutcome::Returned, 1, 1, Ok},
      // The answer to the first send comes while the second send is waited for. The sampler
      // numbers nothing on its own, so the link cannot tell it from an answer to the second
      // send of the same line: either is this command's answer. The second send's answer lands
      // later and must not become the next command's.
      {"AnswerJustPastTheTimeOut", Delay(400), nullptr, EOutcome::Returned, 2, 1, Ok, 500},
      {"AnswerInChunksWithGaps", Chunks(1, 30), nullptr, EOutcome::Returned, 1, 1, Ok, 0, false},
      {"ChunksSlowerThanTheTimeOut", Chunks(2, 200), nullptr, EOutcome::Returned, 2, 1, Ok, 700, false},
      // CR ends the line; the LF after it waits in the port and the next drain takes it.
      {"CrLfLineEnd", LineEnd(ESimulatorLineEnd::CRLF), nullptr, EOutcome::Returned, 1, 1, Ok},
      // LF alone never ends a line: four waits, then the fault.
      {"LfLineEnd", LineEnd(ESimulatorLineEnd::LF), nullptr, EOutcome::CommunicationsException, 4, 0, nullptr},
      {"StaleAnswersQueuedBeforeTheCommand", CSimulatorFaults(),
       [](CSimulatedSampler& s) { Inject(s, "OK:999\rOK:998\rOK:"); }, EOutcome::Returned, 1, 1, Ok},
      {"StaleTextAfterEveryAnswer", Stale("OK:\r"), nullptr, EOutcome::Returned, 1, 1, Ok, 100},
      // The echoed line is a line: it is taken as the answer (SendSamplerCommand then sends
      // again, since it is not "OK:"). The real answer behind it goes to the next drain.
      {"EchoOfTheCommand", Echo(), nullptr, EOutcome::Returned, 1, 0, [](std::uint64_t) { return std::string("HOME"); },
       100},
      {"ErrorReply", ErrorReply("ERR:BUSY"), nullptr, EOutcome::Returned, 1, 1,
       [](std::uint64_t n) { return "ERR:BUSY:" + Number(n); }},
      {"LowerCaseReply", LowerCase(), nullptr, EOutcome::Returned, 1, 1,
       [](std::uint64_t n) { return "ok:" + Number(n); }},
      {"GarbledReply", Garble(), nullptr, EOutcome::Returned, 1, 1, [](std::uint64_t n) { return "O#:" + Number(n); }},
      {"NulAndHighBitReply", Noise(), nullptr, EOutcome::Returned, 1, 1,
       [](std::uint64_t n) { return Noisy("OK:" + Number(n)); }},
      {"NulAndHighBitBytesBeforeTheCommand", CSimulatorFaults(),
       [](CSimulatedSampler& s) { Inject(s, Noisy("OK:7") + "\r" + Noisy("OK:8") + "\r"); }, EOutcome::Returned, 1, 1,
       Ok},
      // The port keeps the first 4096 characters of a line and drops the rest up to its end.
      {"OverLongReply", LongAnswer(10000), nullptr, EOutcome::Returned, 1, 1,
       [](std::uint64_t n) { return Padded("OK:" + Number(n), 10000).substr(0, CSerialComms::kMaxLineLength); }, 0,
       false},
  };
}

void PrintTo(const CLinkFault& c, std::ostream* pStream) { *pStream << c.pszName; }

class LinkFaultTest : public FaultTest, public ::testing::WithParamInterface<CLinkFault> {};

TEST_P(LinkFaultTest, EndsInTimeAnswersItsOwnCommandAndRecovers) {
  const CLinkFault& c = GetParam();
  SetFaults(Numbered(c.faults));
  if (c.before) {
    c.before(Sampler());
  }
  const size_t nBefore = SentLines().size();
  const CCallResult result = Exchange("HOME\r");

  // Within its bound, and no exception but the documented one.
  EXPECT_LT(result.dWallMs, CallBoundMs(1, kShortTimeoutMs));
  ASSERT_EQ(result.eOutcome, c.eOutcome) << OutcomeName(result.eOutcome) << ": " << result.strException;
  ExpectNoSpinning(result, c.bQuietLine);

  // Exactly the sends the fault calls for, all of this command, and no more.
  ASSERT_TRUE(Sampler().WaitForReceivedLines(nBefore + static_cast<size_t>(c.nSends), 2000));
  std::this_thread::sleep_for(50ms);
  const std::vector<std::string> lines = SentLines();
  ASSERT_EQ(lines.size(), nBefore + static_cast<size_t>(c.nSends));
  for (size_t i = nBefore; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "HOME");
  }
  EXPECT_EQ(Sampler().GetState().m_nCommandsReceived, lines.size()) << "the simulator numbers every line it receives";

  if (c.eOutcome == EOutcome::CommunicationsException) {
    EXPECT_EQ(result.strException, kCommsFailureText);
    EXPECT_GE(result.dWallMs, 4.0 * kShortTimeoutMs - 2.0) << "four full waits";
    ExpectFaultMessages(m_sim, 1);
  } else {
    EXPECT_EQ(result.nResult, 1);
    const std::uint64_t nAnswered = nBefore + static_cast<std::uint64_t>(c.nAnsweredSend);
    EXPECT_EQ(m_strLastReply, c.expectedReply(nAnswered));
    if (c.nAnsweredSend > 0) {
      ExpectAnswersItsOwnCommand(m_strLastReply, lines, nBefore, "HOME");
    }
    ExpectFaultMessages(m_sim, 0);
  }

  // What the fault still had on its way has landed: the drain takes it, the next command gets
  // its own answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(c.nSettleMs));
  ExpectGoodExchange("TRAY=21\r");
  ExpectFaultMessages(m_sim, c.eOutcome == EOutcome::CommunicationsException ? 1 : 0);

  RebuildAndExpectAGoodExchange();
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaultTest, ::testing::ValuesIn(LinkFaults()),
                         [](const ::testing::TestParamInfo<CLinkFault>& tested) {
                           return std::string(tested.param.pszName);
                         });

// A line that never falls silent: the drain is bounded, the command goes out, and the answer
// line is the babble since the drain followed by the answer to this command.
TEST_F(FaultTest, ALineThatNeverFallsSilentStillGetsTheCommandItsAnswer) {
  CSimulatorFaults faults = Numbered();
  faults.m_bBabble = true;
  SetFaults(faults);
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 3; ++i) {
    const size_t nBefore = SentLines().size();
    const CCallResult result = Exchange("HOME\r");
    EXPECT_LT(result.dWallMs, CallBoundMs(1, kShortTimeoutMs));
    ASSERT_EQ(result.eOutcome, EOutcome::Returned) << OutcomeName(result.eOutcome);
    ExpectNoSpinning(result, false);
    ASSERT_TRUE(Sampler().WaitForReceivedLines(nBefore + 1, 2000));
    ExpectAnswersItsOwnCommand(m_strLastReply, SentLines(), nBefore, "HOME");
    const std::string strPrefix = m_strLastReply.substr(0, m_strLastReply.rfind("OK:"));
    EXPECT_EQ(strPrefix.find_first_not_of("BABLE"), std::string::npos) << m_strLastReply;
    EXPECT_LE(m_strLastReply.size(), static_cast<size_t>(CSerialComms::kMaxLineLength));
  }
  ExpectFaultMessages(m_sim, 0);
  RebuildAndExpectAGoodExchange();
}

// A line that never ends, faster than anyone reads: the drain stops at its bound and the waits
// at their deadline; no line is ever made up of it.
TEST_F(FaultTest, AFloodWithoutLineEndsIsGivenUpAfterFourWaits) {
  CSimulatorFaults faults = Numbered();
  faults.m_bSilent = true;
  faults.m_bBabble = true;
  SetFaults(faults);
  Sampler().InjectBytes(std::string(256 * 1024, 'x'));
  std::this_thread::sleep_for(50ms);
  const CCallResult result = Exchange("HOME\r");
  EXPECT_LT(result.dWallMs, CallBoundMs(1, kShortTimeoutMs));
  EXPECT_EQ(result.eOutcome, EOutcome::CommunicationsException) << OutcomeName(result.eOutcome);
  ExpectFaultMessages(m_sim, 1);
  EXPECT_LE(Link()->GetBufferedCount(), CSerialComms::kMaxLineLength + 512);
  RebuildAndExpectAGoodExchange();
}

// Past the time-out, with the next command sent only once the late answers have landed: each
// exchange's reply is an answer to its own command, never to the one before.
TEST_F(FaultTest, LateAnswersNeverAnswerTheNextCommand) {
  SetFaults(Numbered(Delay(400)));
  const char* commands[] = {"HOME\r", "TRAY=21\r", "POS=4\r"};
  for (const char* pszCommand : commands) {
    const size_t nBefore = SentLines().size();
    const CCallResult result = Exchange(pszCommand);
    ASSERT_EQ(result.eOutcome, EOutcome::Returned);
    EXPECT_LT(result.dWallMs, CallBoundMs(1, kShortTimeoutMs));
    ExpectAnswersItsOwnCommand(m_strLastReply, SentLines(), nBefore, Received(pszCommand));
    std::this_thread::sleep_for(500ms);
  }
  ExpectFaultMessages(m_sim, 0);
}

}  // namespace
