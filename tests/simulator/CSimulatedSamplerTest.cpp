// The simulated sampler over a real pseudo-terminal, seen from the module's end of the line.

#include "simulator/CSimulatedSampler.h"

#include "support/PtyClient.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <csignal>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <termios.h>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAnswerMs = 5000;  // an answer that is due must come within this
constexpr int kQuietMs = 250;    // a line that must stay silent is watched this long

// The steady clock cannot jump when the system time is set, and the result keeps its fraction of a
// millisecond, so bounds such as 208.3 ms can be compared without rounding.
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Gives each test a running sampler and a client already open on its line. Members are destroyed
// in reverse order, so the client goes before the sampler it is connected to.
class SimulatedSamplerTest : public ::testing::Test {
 protected:
  // A fatal failure in here makes the framework skip the test body, so tests can use the sampler
  // and the client without checking them first.
  void SetUp() override { Begin(CSimulatorOptions()); }

  // Replaces the sampler with a started one and connects the client to it. The client is closed
  // first because its line belongs to the sampler about to be destroyed. The ASSERT macros return
  // from the function they stand in, which is why this returns void.
  void Begin(const CSimulatorOptions& options) {
    m_Client.Close();
    m_pSampler = std::make_unique<CSimulatedSampler>(options);
    std::string sError;
    ASSERT_TRUE(m_pSampler->Start(&sError)) << sError;
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" check; the path itself is printed if it fails.
    ASSERT_EQ(m_pSampler->GetDevicePath().rfind("/dev/pts/", 0), 0u) << m_pSampler->GetDevicePath();
    ASSERT_TRUE(m_Client.Open(m_pSampler->GetDevicePath(), &sError)) << sError;
  }

  // Starts from default faults on each call, so a call sets the whole collection and does not add
  // to earlier ones: an empty function clears them all. A failed ASSERT leaves only this helper,
  // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Faults(const std::function<void(CSimulatorFaults&)>& fnSet) {
    CSimulatorFaults faults;
    fnSet(faults);
    std::string sError;
    ASSERT_TRUE(m_pSampler->SetFaults(faults, &sError)) << sError;
  }

  // Picks out what the sampler put on the line, in transcript order: answers, echoes, stale text,
  // babble and injected bytes all carry the direction "tx".
  std::vector<CTranscriptEntry> Sent() const {
    std::vector<CTranscriptEntry> vecSent;
    for (const CTranscriptEntry& entry : m_pSampler->GetTranscript()) {
      if (entry.m_sDirection == "tx") vecSent.push_back(entry);
    }
    return vecSent;
  }

  std::unique_ptr<CSimulatedSampler> m_pSampler;
  PtyClient m_Client;
};

TEST_F(SimulatedSamplerTest, HomeIsAnsweredOk) {
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  EXPECT_EQ(m_pSampler->GetReceivedLines(), std::vector<std::string>{"HOME"});
  const std::vector<CTranscriptEntry> vecEntries = m_pSampler->GetTranscript();
  ASSERT_EQ(vecEntries.size(), 2u);
  EXPECT_EQ(vecEntries[0].m_sDirection, "rx");
  EXPECT_EQ(vecEntries[0].m_sText, "HOME\r");
  EXPECT_EQ(vecEntries[1].m_sDirection, "tx");
  EXPECT_EQ(vecEntries[1].m_sText, "OK:\r");
  // Equal times are allowed, since an answer may leave within the clock's resolution of the
  // command's arrival.
  EXPECT_LE(vecEntries[0].m_dTimeMs, vecEntries[1].m_dTimeMs);
  const CSamplerState state = m_pSampler->GetState();
  EXPECT_TRUE(state.m_bHome);
  EXPECT_EQ(state.m_nCommandsReceived, 1u);
  EXPECT_EQ(state.m_nCommandsAccepted, 1u);
}

// The line must be raw before the module has set anything: a cooked line would turn the
// answer's carriage return into a line feed on the way in.
TEST(SimulatedSamplerLine, IsRawBeforeTheModuleSetsIt) {
  CSimulatedSampler sampler;
  ASSERT_TRUE(sampler.Start());
  // Opened directly and not through the test client, so the settings read below are the ones the
  // simulator left. O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of
  // the test process.
  const int nFd = ::open(sampler.GetDevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(nFd, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(nFd, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // ICRNL is the flag that would turn a carriage return into a line feed; IXON and ISTRIP would
  // swallow flow control bytes and cut the eighth bit, both of which the noise and injection tests
  // depend on.
  EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  ASSERT_EQ(::write(nFd, "HOME\r", 5), 5);
  std::string sAnswer;
  // One read may return only part of the answer, so pieces are gathered until the four bytes of
  // "OK:\r" are there. The poll before each read bounds the wait; without it a missing answer
  // would block the test for good.
  while (sAnswer.size() < 4) {
    pollfd fd{nFd, POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, kAnswerMs), 1);
    char arBuffer[16];
    const ssize_t nRead = ::read(nFd, arBuffer, sizeof arBuffer);
    ASSERT_GT(nRead, 0);
    sAnswer.append(arBuffer, static_cast<std::size_t>(nRead));
  }
  ::close(nFd);
  EXPECT_EQ(sAnswer, "OK:\r");
}

TEST_F(SimulatedSamplerTest, StateAfterAnInjectionSequence) {
  EXPECT_EQ(m_Client.Exchange("TRAY=60\r"), "OK:\r");
  EXPECT_EQ(m_Client.Exchange("POS=120\r"), "OK:\r");
  EXPECT_EQ(m_Client.Exchange("DOWN=50\r"), "OK:\r");

  // The pulse is timed by the simulator when each line arrives; the test brackets it by its
  // own sends and answers on the same monotonic clock.
  const auto tSetSent = Clock::now();
  EXPECT_EQ(m_Client.Exchange("SET AUX=1\r"), "OK:\r");
  const auto tSetAnswered = Clock::now();
  EXPECT_TRUE(m_pSampler->GetState().m_bAux1On);
  std::this_thread::sleep_for(200ms);
  const auto tResetSent = Clock::now();
  EXPECT_EQ(m_Client.Exchange("RES AUX=1\r"), "OK:\r");
  const auto tResetAnswered = Clock::now();

  const CSamplerState state = m_pSampler->GetState();
  EXPECT_EQ(state.m_nTrayCapacity, 60);
  EXPECT_EQ(state.m_nPosition, 120);
  EXPECT_TRUE(state.m_bProbeDown);
  EXPECT_EQ(state.m_nDownValue, 50);
  EXPECT_FALSE(state.m_bAux1On);
  ASSERT_EQ(state.m_vecAux1Pulses.size(), 1u);
  // The pulse began somewhere between sending SET and its answer, and ended between sending RES
  // and its answer. With SET sent at 0 ms and answered at 2, RES sent at 202 and answered at 205,
  // the width must lie between 200 and 205 ms. The 0.01 allows for rounding.
  const double dShortest = std::chrono::duration<double, std::milli>(tResetSent - tSetAnswered).count();
  const double dLongest = std::chrono::duration<double, std::milli>(tResetAnswered - tSetSent).count();
  EXPECT_GE(state.m_vecAux1Pulses[0].m_dWidthMs, dShortest - 0.01);
  EXPECT_LE(state.m_vecAux1Pulses[0].m_dWidthMs, dLongest + 0.01);
  // A fixed floor beside the measured bracket: the sleep between the two commands lasts at least
  // 200 ms, so a shorter pulse means the simulator timed something else.
  EXPECT_GE(state.m_vecAux1Pulses[0].m_dWidthMs, 199.0);
  EXPECT_EQ(state.m_nCommandsAccepted, 5u);
}

TEST_F(SimulatedSamplerTest, RefusalsOverTheLineLeaveTheStateAlone) {
  // Must come before TRAY: a position is refused with NOTRAY as long as no tray is set, whatever
  // its value.
  EXPECT_EQ(m_Client.Exchange("POS=5\r"), "ERR:NOTRAY\r");
  EXPECT_EQ(m_Client.Exchange("TRAY=21\r"), "OK:\r");
  // 84 is 4 x 21 and is refused on a tray of 21; on a tray of 60 a later test has 239 accepted,
  // one less than 4 x 60.
  EXPECT_EQ(m_Client.Exchange("POS=84\r"), "ERR:RANGE\r");
  // A leading zero is an error of syntax; the value is not quietly read as 8. The line after it
  // shows that commands are matched with their case.
  EXPECT_EQ(m_Client.Exchange("POS=08\r"), "ERR:SYNTAX\r");
  EXPECT_EQ(m_Client.Exchange("home\r"), "ERR:UNKNOWN\r");
  EXPECT_EQ(m_Client.Exchange(std::string(300, 'A') + "\r"), "ERR:LONG\r");
  const CSamplerState state = m_pSampler->GetState();
  EXPECT_EQ(state.m_nTrayCapacity, 21);
  // -1 stands for no position yet: none of the refused POS commands left a trace.
  EXPECT_EQ(state.m_nPosition, -1);
  // Refused, unknown and overlong lines all count as received; only TRAY=21 counts as accepted.
  EXPECT_EQ(state.m_nCommandsReceived, 6u);
  EXPECT_EQ(state.m_nCommandsAccepted, 1u);
  EXPECT_EQ(m_pSampler->GetReceivedLines().back(), std::string(300, 'A')) << "the whole line is recorded";
}

// Every byte of a line far past the sampler's length reaches the transcript, in order, in
// pieces; it used to keep the first 4096 bytes and drop the rest. A line without end too: its
// pieces are there while the line still waits for its carriage return.
TEST_F(SimulatedSamplerTest, ATranscriptKeepsEveryByteOfALineWithoutEnd) {
  std::string sLong;
  // Counts "0,1,2,..." until 10000 characters are reached. The running numbers make a lost,
  // repeated or swapped piece visible, which a single repeated letter would not.
  for (int i = 0; sLong.size() < 10000; ++i) sLong += std::to_string(i) + ",";
  EXPECT_EQ(m_Client.Exchange(sLong + "\r"), "ERR:LONG\r");
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r") << "the next line starts afresh";
  std::string sEndless;
  // 8192 letters with no carriage return, so the sampler never sees the end of this line and gives
  // no answer that the test could wait for.
  for (int i = 0; sEndless.size() < 2 * 4096; ++i) sEndless += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(m_Client.Write(sEndless));

  const std::string sExpected = sLong + "\rHOME\r" + sEndless;
  std::string sReceived;
  // Polls the transcript, because WaitForReceivedLines counts finished lines and this one never
  // finishes. The received text is rebuilt from nothing each round, and the loop stops on length
  // alone; the comparison after it judges the content, also when the time runs out.
  for (const auto tUntil = Clock::now() + std::chrono::milliseconds(kAnswerMs); Clock::now() < tUntil;) {
    sReceived.clear();
    for (const CTranscriptEntry& entry : m_pSampler->GetTranscript()) {
      if (entry.m_sDirection == "rx") sReceived += entry.m_sText;
    }
    if (sReceived.size() >= sExpected.size()) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(sReceived, sExpected);
  // The list of received lines is bounded where the transcript is not: it holds the first 4096
  // characters of the long line, and the endless line is absent because no carriage return came.
  EXPECT_EQ(m_pSampler->GetReceivedLines(), (std::vector<std::string>{sLong.substr(0, 4096), "HOME"}));
}

TEST_F(SimulatedSamplerTest, LinesSplitOrJoinedInWritesAreReadAsLines) {
  ASSERT_TRUE(m_Client.Write("HO"));
  EXPECT_EQ(m_Client.ReadFor(100), "") << "no answer before the carriage return";
  // One write ends the line begun above and brings two whole ones, so the sampler must both join
  // pieces and split a single read into three commands.
  ASSERT_TRUE(m_Client.Write("ME\rRINSE\rUP\r"));
  // Three separate reads: each takes one answer and has to leave the others for the next call.
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "OK:\r");
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "OK:\r");
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "OK:\r");
  EXPECT_EQ(m_pSampler->GetReceivedLines(), (std::vector<std::string>{"HOME", "RINSE", "UP"}));
}

// The module closes and reopens the port between runs; the simulator keeps the slave open
// itself, so it keeps serving, and what it sent meanwhile waits on the line.
TEST_F(SimulatedSamplerTest, ModuleMayCloseAndReopenThePort) {
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  m_Client.Close();
  m_pSampler->InjectBytes("LATE\r");
  std::this_thread::sleep_for(50ms);
  // The sleep before this gives the line thread time to notice the closed client; a simulator that
  // took that for a hang-up would have dropped the line by now.
  EXPECT_FALSE(m_pSampler->IsHungUp());
  ASSERT_TRUE(m_Client.Open(m_pSampler->GetDevicePath()));
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "LATE\r");
  EXPECT_EQ(m_Client.Exchange("RINSE\r"), "OK:\r");
}

// Idle, the line thread sleeps in poll: a busy loop would burn a whole core here.
TEST_F(SimulatedSamplerTest, IdleLineTakesNoProcessorTime) {
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  // Sums user and system time of the whole process, so the simulator's line thread is included.
  // Seconds are scaled up and microseconds down: 0 s and 3500 us give 3.5 ms.
  auto cpuMs = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  };
  const double dBefore = cpuMs();
  // A spinning thread would add close to 500 ms of processor time over this sleep; the limit of
  // 100 leaves room for whatever else the process does.
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(cpuMs() - dBefore, 100.0);
}

TEST_F(SimulatedSamplerTest, WaitForReceivedLinesTimesOut) {
  const auto tStart = Clock::now();
  EXPECT_FALSE(m_pSampler->WaitForReceivedLines(1, 100));
  // Nothing was sent, so the call must use up its 100 ms and not return early; 99 leaves a little
  // for rounding.
  EXPECT_GE(MsSince(tStart), 99.0);
  ASSERT_TRUE(m_Client.Write("UP\rUP\r"));
  // Two identical lines count as two: the wait is for a number of lines, not of different ones.
  EXPECT_TRUE(m_pSampler->WaitForReceivedLines(2, kAnswerMs));
}

TEST_F(SimulatedSamplerTest, ClearTranscriptForgetsLinesButNotState) {
  EXPECT_EQ(m_Client.Exchange("TRAY=90\r"), "OK:\r");
  // Empties both the transcript and the list of received lines, while the tray set before stays.
  // Lines that come later are listed from the start again, as the last check shows.
  m_pSampler->ClearTranscript();
  EXPECT_TRUE(m_pSampler->GetTranscript().empty());
  EXPECT_TRUE(m_pSampler->GetReceivedLines().empty());
  EXPECT_EQ(m_pSampler->GetState().m_nTrayCapacity, 90);
  EXPECT_EQ(m_Client.Exchange("UP\r"), "OK:\r");
  EXPECT_EQ(m_pSampler->GetReceivedLines(), std::vector<std::string>{"UP"});
}

// ---- Faults whose effect is the shape of one answer: one table over the real line. ----

struct CAnswerFaultCase {
  // Also becomes part of the test's name through the function at the end of the table, so it must
  // be unique and made of letters, digits or underscores.
  const char* m_pszName;
  std::function<void(CSimulatorFaults&)> m_fnSet;
  std::string m_sExpected;  // everything that comes back for "RINSE\r"
  bool m_bActs;             // the sampler does the command (the pump goes on)
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CAnswerFaultCase& c, std::ostream* pStream) { *pStream << c.m_pszName; }

// The base fixture is a plain Test without a parameter; the second base adds GetParam, so the
// cases run on the same running sampler and open client.
class SimulatedSamplerAnswerFaultTest : public SimulatedSamplerTest,
                                        public ::testing::WithParamInterface<CAnswerFaultCase> {};

TEST_P(SimulatedSamplerAnswerFaultTest, ShapesTheAnswer) {
  const CAnswerFaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Faults(c.m_fnSet));
  ASSERT_TRUE(m_Client.Write("RINSE\r"));
  // Read a little more than expected, so that extra bytes would show.
  std::string sGot = m_Client.ReadBytes(c.m_sExpected.size(), kAnswerMs);
  // Waits on after the expected number of bytes, since a wrong answer that merely begins with the
  // right one would otherwise pass.
  sGot += m_Client.ReadFor(100);
  EXPECT_EQ(sGot, c.m_sExpected);
  // RINSE was chosen because its effect shows in one flag that starts out false: a refused command
  // leaves it so, while one whose answer is only misshapen still switches the pump on.
  EXPECT_EQ(m_pSampler->GetState().m_bRinsePumpOn, c.m_bActs);
  // The transcript holds the bytes exactly as they went out.
  std::string sSent;
  // Joined before comparing, because one reply may be spread over several entries, such as an echo
  // and the answer after it.
  for (const CTranscriptEntry& entry : Sent()) sSent += entry.m_sText;
  EXPECT_EQ(sSent, c.m_sExpected);
}

// The long answer's length leaves out the line end: "OK:" and 297 X make 300, and the carriage
// return follows as byte 301. The noise text is built with an explicit length of 5, because it
// begins with a zero byte that would end a C string at once.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedSamplerAnswerFaultTest,
    ::testing::Values(
        CAnswerFaultCase{"Healthy", [](CSimulatorFaults&) {}, "OK:\r", true},
        CAnswerFaultCase{"Garble", [](CSimulatorFaults& f) { f.m_bGarble = true; }, "O#:\r", true},
        CAnswerFaultCase{"LowerCase", [](CSimulatorFaults& f) { f.m_bLowerCase = true; }, "ok:\r", true},
        CAnswerFaultCase{"LongAnswer", [](CSimulatorFaults& f) { f.m_nLongAnswer = 300; },
                         "OK:" + std::string(297, 'X') + "\r", true},
        CAnswerFaultCase{"LineEndCrLf", [](CSimulatorFaults& f) { f.m_eLineEnd = ESimulatorLineEnd::CRLF; }, "OK:\r\n",
                         true},
        CAnswerFaultCase{"LineEndLf", [](CSimulatorFaults& f) { f.m_eLineEnd = ESimulatorLineEnd::LF; }, "OK:\n", true},
        CAnswerFaultCase{"Echo", [](CSimulatorFaults& f) { f.m_bEcho = true; }, "RINSE\rOK:\r", true},
        CAnswerFaultCase{"NumberReplies", [](CSimulatorFaults& f) { f.m_bNumberReplies = true; }, "OK:1\r", true},
        CAnswerFaultCase{"Noise", [](CSimulatorFaults& f) { f.m_bNoise = true; }, std::string("\0\xCF\xCB\xBA\r", 5),
                         true},
        CAnswerFaultCase{"ErrorReply", [](CSimulatorFaults& f) { f.m_sErrorReply = "ERR:BUSY"; }, "ERR:BUSY\r", false},
        CAnswerFaultCase{"ErrorReplyNumbered",
                         [](CSimulatorFaults& f) {
                           // The number goes behind a further colon here, "ERR:BUSY:1", whereas
                           // the plain answer "OK:" already ends in one and becomes "OK:1".
                           f.m_sErrorReply = "ERR:BUSY";
                           f.m_bNumberReplies = true;
                         },
                         "ERR:BUSY:1\r", false},
        CAnswerFaultCase{"RefuseTheCommand", [](CSimulatorFaults& f) { f.m_sRefusePrefix = "RIN"; }, "NO:\r", false},
        CAnswerFaultCase{"RefuseAnotherCommand", [](CSimulatorFaults& f) { f.m_sRefusePrefix = "RES AUX"; }, "OK:\r",
                         true},
        CAnswerFaultCase{"RefuseLowerCase",
                         [](CSimulatorFaults& f) {
                           // The prefix is matched against the command as it came in, in upper
                           // case; only the refusal sent back, "NO:", is turned to lower case.
                           f.m_sRefusePrefix = "RINSE";
                           f.m_bLowerCase = true;
                         },
                         "no:\r", false}),
    [](const ::testing::TestParamInfo<CAnswerFaultCase>& paramInfo) { return std::string(paramInfo.param.m_pszName); });

// ---- Faults of timing and of the line itself. ----

TEST_F(SimulatedSamplerTest, SilentReadsButNeverAnswersNorActs) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    f.m_bSilent = true;
    f.m_bEcho = true;  // not even an echo from a silent sampler
  }));
  ASSERT_TRUE(m_Client.Write("TRAY=60\r"));
  // Makes sure the line was read before the silence is timed; otherwise an empty read could just
  // mean that the command had not arrived yet.
  EXPECT_TRUE(m_pSampler->WaitForReceivedLines(1, kAnswerMs));
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  // A silent sampler counts the line as received but does not carry it out, so the tray stays at
  // 0, its value before any TRAY command.
  EXPECT_EQ(m_pSampler->GetState().m_nTrayCapacity, 0);
  EXPECT_EQ(m_pSampler->GetState().m_nCommandsReceived, 1u);

  // Cleared at run time, the next line is answered.
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults&) {}));
  EXPECT_EQ(m_Client.Exchange("TRAY=60\r"), "OK:\r");
  EXPECT_EQ(m_pSampler->GetState().m_nTrayCapacity, 60);
}

TEST_F(SimulatedSamplerTest, AnswerNthAnswersOnlyTheNthSendOfTheSameLine) {
  // Two counts run side by side here: one of equal lines in a row, which decides whether to
  // answer, and one of all commands received, which gives the reply its number.
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    f.m_nAnswerNth = 3;
    f.m_bNumberReplies = true;
  }));
  ASSERT_TRUE(m_Client.Write("HOME\r"));
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  ASSERT_TRUE(m_Client.Write("HOME\r"));
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  // The reply carries the number of the third send: it is that send's answer.
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:3\r");

  // A different line starts the count again, and an unanswered send is not acted on.
  ASSERT_TRUE(m_Client.Write("RINSE\r"));
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  // RINSE was send 4 and broke the row, so these are HOME sends 5, 6 and 7: the third in the new
  // row is answered, and it carries the number 7.
  ASSERT_TRUE(m_Client.Write("HOME\r"));
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  ASSERT_TRUE(m_Client.Write("HOME\r"));
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:7\r");
  EXPECT_FALSE(m_pSampler->GetState().m_bRinsePumpOn);
  // Only the two answered sends, the third and the seventh, were carried out.
  EXPECT_EQ(m_pSampler->GetState().m_nCommandsAccepted, 2u);
}

TEST_F(SimulatedSamplerTest, DelayHoldsTheAnswerBack) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) { f.m_nDelayMs = 300; }));
  const auto tSent = Clock::now();
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  EXPECT_GE(MsSince(tSent), 300.0);
  // The sampler acted when the line came, not when it answered.
  const std::vector<CTranscriptEntry> vecEntries = m_pSampler->GetTranscript();
  ASSERT_EQ(vecEntries.size(), 2u);
  // The arrival is stamped when the line is read and the answer when it leaves, so the delay has
  // to show between the two entries as well as at the client.
  EXPECT_GE(vecEntries[1].m_dTimeMs - vecEntries[0].m_dTimeMs, 300.0);
}

TEST_F(SimulatedSamplerTest, StaleTextWaitsOnTheLineAfterTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    // The same bytes as the real answer, so a reader cannot tell the late copy from the reply to
    // its next command.
    f.m_sStaleText = "OK:\r";
    f.m_nStaleDelayMs = 50;
  }));
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  // A late duplicate of the answer is waiting before the next command is written.
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "OK:\r");
  const std::vector<CTranscriptEntry> vecSent = Sent();
  ASSERT_EQ(vecSent.size(), 2u);
  // The stale text is a transcript entry of its own, and its delay counts from the answer before
  // it.
  EXPECT_GE(vecSent[1].m_dTimeMs - vecSent[0].m_dTimeMs, 50.0);
}

TEST_F(SimulatedSamplerTest, StaleTextAlwaysComesBeforeTheNextAnswer) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    f.m_sStaleText = "STALE\r";
    f.m_nStaleDelayMs = 300;
    f.m_bNumberReplies = true;
  }));
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:1\r");
  ASSERT_TRUE(m_Client.Write("UP\r"));  // well within the stale delay
  // UP is written while the stale text is still due, up to 300 ms away. The order on the line must
  // hold all the same: the stale text first, then the new answer.
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "STALE\r");
  // The stale text took no number: the second command still gets 2.
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "OK:2\r");
}

TEST_F(SimulatedSamplerTest, InjectBytesWritesAtOnce) {
  // The length is given because the text starts with a zero byte; built from the bare literal, the
  // string would be empty.
  m_pSampler->InjectBytes(std::string("\0XYZ\xff\r", 6));
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), std::string("\0XYZ\xff\r", 6));
  const std::vector<CTranscriptEntry> vecSent = Sent();
  ASSERT_EQ(vecSent.size(), 1u);
  EXPECT_EQ(vecSent[0].m_sText, std::string("\0XYZ\xff\r", 6));
  // Injected bytes go out to the client and are not taken for a command, even though they end in a
  // carriage return.
  EXPECT_TRUE(m_pSampler->GetReceivedLines().empty());
}

TEST_F(SimulatedSamplerTest, BabbleNeverFallsSilentUntilCleared) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) { f.m_bBabble = true; }));
  const std::string sBabble = m_Client.ReadFor(200);
  // At least 20 bytes in 200 ms, a byte every 10 ms on average. The missing carriage return,
  // checked next, means that a reader waiting for a line end never gets one from babble.
  EXPECT_GE(sBabble.size(), 20u);
  EXPECT_EQ(sBabble.find('\r'), std::string::npos);
  // The read may begin at any letter of the repeated word. With the pattern at least 12 characters
  // longer than the text read, the text fits from any of the six starting points; "BLEBAB", for
  // example, is found from the fourth letter on.
  std::string sPattern;
  while (sPattern.size() < sBabble.size() + 12) sPattern += "BABBLE";
  EXPECT_NE(sPattern.find(sBabble), std::string::npos) << sBabble;

  // Commands are still answered in between.
  ASSERT_TRUE(m_Client.Write("HOME\r"));
  // Babble comes before the answer, so only the end is checked. The search for the four bytes in
  // one piece also shows that babble does not fall between the bytes of an answer.
  const std::string sWithAnswer = m_Client.ReadUntil("OK:\r", kAnswerMs);
  EXPECT_GE(sWithAnswer.size(), 4u);
  EXPECT_EQ(sWithAnswer.substr(sWithAnswer.size() - 4), "OK:\r");
  EXPECT_TRUE(m_pSampler->GetState().m_bHome);

  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults&) {}));
  // Takes away babble sent before the faults were cleared and still waiting on the line; only the
  // read after it must find silence.
  m_Client.ReadFor(100);
  EXPECT_EQ(m_Client.ReadFor(kQuietMs), "");
  // The transcript keeps the babble in pieces, not a byte an entry.
  std::size_t nBabbleBytes = 0;
  std::size_t nEntries = 0;
  for (const CTranscriptEntry& entry : Sent()) {
    // No babble holds a carriage return and the answer does, so this tells the two apart.
    if (entry.m_sText.find('\r') == std::string::npos) {
      nBabbleBytes += entry.m_sText.size();
      ++nEntries;
    }
  }
  // More babble went out after the first sample was read, so the transcript may hold more than
  // that sample but never less.
  EXPECT_GE(nBabbleBytes, sBabble.size());
  EXPECT_LT(nEntries, nBabbleBytes);
}

TEST_F(SimulatedSamplerTest, PaceSendsAtTheLinesBaudRate) {
  // 201 bytes at 9600 baud: the last one cannot start before 200 byte times, 208.3 ms.
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    f.m_nPaceBaud = 9600;
    f.m_nLongAnswer = 200;
  }));
  const auto tSent = Clock::now();
  const std::string sAnswer = m_Client.Exchange("HOME\r");
  const double dElapsed = MsSince(tSent);
  EXPECT_EQ(sAnswer, "OK:" + std::string(197, 'X') + "\r");
  // A byte takes ten bit times, 10 / 9.6 = 1.04 ms at 9600 baud. The answer is 200 characters and
  // the carriage return, so 200 byte times pass before the last byte starts.
  EXPECT_GE(dElapsed, 200 * 10.0 / 9.6);
  EXPECT_LT(dElapsed, 5000.0);
  EXPECT_GT(m_Client.GetArrivals().size(), 1u) << "a paced answer cannot arrive in one piece";
}

TEST_F(SimulatedSamplerTest, PaceAppliesToShortAnswersToo) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) { f.m_nPaceBaud = 300; }));
  const auto tSent = Clock::now();
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  // 300 baud carries 30 bytes a second, 33.3 ms each. The last of the four bytes in "OK:\r" can
  // start only after three of them, 100 ms.
  EXPECT_GE(MsSince(tSent), 3 * 1000.0 / 30);
}

TEST_F(SimulatedSamplerTest, ChunksLeaveWithGapsBetween) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    f.m_nChunkSize = 1;
    f.m_nChunkGapMs = 100;
  }));
  const auto tSent = Clock::now();
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  // Four chunks of one byte have three gaps of 100 ms between them; no gap is needed after the
  // last.
  EXPECT_GE(MsSince(tSent), 300.0);
  // Two and not four, because a reader that wakes up late may find several chunks waiting and take
  // them as one arrival.
  EXPECT_GE(m_Client.GetArrivals().size(), 2u);
}

TEST_F(SimulatedSamplerTest, HangUpAfterNCommandsKeepsTheLastAnswer) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) { f.m_nHangUpAfter = 2; }));
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  ASSERT_TRUE(m_Client.Write("UP\r"));
  // A slow reader still gets the second answer before the line goes.
  std::this_thread::sleep_for(300ms);
  // The second command was the last one allowed, but its answer is still unread, and hanging up
  // now could lose it; so the line stays up until the client has read.
  EXPECT_FALSE(m_pSampler->IsHungUp());
  EXPECT_EQ(m_Client.ReadUntil("\r", kAnswerMs), "OK:\r");
  EXPECT_TRUE(m_Client.WaitForHangUp(kAnswerMs));
  EXPECT_TRUE(m_pSampler->WaitForHangUp(kAnswerMs));
  EXPECT_FALSE(m_Client.Write("HOME\r"));
  // EIO is what a write to a pseudo-terminal gives once its other end is closed, so the module
  // sees an error of the port and not a timeout.
  EXPECT_EQ(m_Client.GetLastErrno(), EIO);
}

// The line goes once the answer was read, or at the latest when the next command comes: either
// way that command is never answered nor acted on.
TEST_F(SimulatedSamplerTest, HangUpAfterNCommandsAnswersNoMore) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) { f.m_nHangUpAfter = 1; }));
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  // The hang-up races with this write. If the write loses it must fail with EIO; if it wins, the
  // command goes nowhere, and the checks below hold in both cases.
  if (!m_Client.Write("RINSE\r")) {
    EXPECT_EQ(m_Client.GetLastErrno(), EIO);
  }
  EXPECT_TRUE(m_Client.WaitForHangUp(kAnswerMs));
  EXPECT_EQ(m_Client.ReadFor(0), "");
  EXPECT_TRUE(m_pSampler->WaitForHangUp(kAnswerMs));
  EXPECT_FALSE(m_pSampler->GetState().m_bRinsePumpOn);
}

TEST_F(SimulatedSamplerTest, HangUpMidAnswerNeverDeliversTheWholeLine) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) {
    f.m_nHangUpMidAnswer = 2;
    f.m_nLongAnswer = 20;
  }));
  // The first answer comes whole, since the setting picks the second command's answer to be cut:
  // 20 characters and the carriage return, 21 bytes.
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:" + std::string(17, 'X') + "\r");
  ASSERT_TRUE(m_Client.Write("UP\r"));
  EXPECT_TRUE(m_Client.WaitForHangUp(kAnswerMs));
  const std::string sPart = m_Client.ReadFor(0);
  EXPECT_EQ(sPart.find('\r'), std::string::npos);
  // An upper bound only: the client may get fewer than the ten bytes sent, as the hang-up can
  // overtake them.
  EXPECT_LE(sPart.size(), 10u);
  const std::vector<CTranscriptEntry> vecSent = Sent();
  ASSERT_EQ(vecSent.size(), 2u);
  // 21 / 2 rounds down to 10 bytes: "OK:" and seven X.
  EXPECT_EQ(vecSent[1].m_sText, "OK:XXXXXXX") << "half of the 21 bytes";
}

TEST_F(SimulatedSamplerTest, HangUpNowAndReopenUnderANewName) {
  EXPECT_EQ(m_Client.Exchange("TRAY=60\r"), "OK:\r");
  const std::string sOldPath = m_pSampler->GetDevicePath();
  m_pSampler->HangUp();
  EXPECT_TRUE(m_pSampler->IsHungUp());
  EXPECT_TRUE(m_Client.WaitForHangUp(kAnswerMs));
  EXPECT_FALSE(m_Client.Write("HOME\r"));
  m_Client.Close();

  std::string sError;
  ASSERT_TRUE(m_pSampler->Reopen(&sError)) << sError;
  const std::string sNewPath = m_pSampler->GetDevicePath();
  // The name changes with each reopening, so a client must ask for the path again and not keep the
  // one it had.
  EXPECT_NE(sNewPath, sOldPath);
  EXPECT_FALSE(m_pSampler->IsHungUp());
  ASSERT_TRUE(m_Client.Open(sNewPath, &sError)) << sError;
  EXPECT_EQ(m_Client.Exchange("POS=239\r"), "OK:\r") << "the tray survives the new name";
  // 239 is accepted without a new TRAY command, which shows that the state belongs to the sampler
  // and not to the line.
  EXPECT_EQ(m_pSampler->GetState().m_nPosition, 239);
}

TEST_F(SimulatedSamplerTest, ReopenWhileOpenHangsUpTheOldLineAndCountsAfresh) {
  ASSERT_NO_FATAL_FAILURE(Faults([](CSimulatorFaults& f) { f.m_nHangUpAfter = 1; }));
  // A second client on the same line, opened before the fixture's client closes, so that someone
  // is still connected when Reopen takes the line away.
  PtyClient oldClient;
  ASSERT_TRUE(oldClient.Open(m_pSampler->GetDevicePath()));
  m_Client.Close();
  ASSERT_TRUE(m_pSampler->Reopen());
  EXPECT_TRUE(oldClient.WaitForHangUp(kAnswerMs));
  ASSERT_TRUE(m_Client.Open(m_pSampler->GetDevicePath()));
  EXPECT_EQ(m_Client.Exchange("HOME\r"), "OK:\r");
  // The fault was set once, before Reopen, and still works: the new line answers one command and
  // then hangs up.
  EXPECT_TRUE(m_Client.WaitForHangUp(kAnswerMs));
}

// ---- The transcript file. ----

// Reads one JSON string starting at the quote at nAt; bytes above 0x7F come back as \u00XX.
bool ReadJsonString(const std::string& sLine, std::size_t& nAt, std::string* pValue) {
  if (nAt >= sLine.size() || sLine[nAt] != '"') return false;
  std::string sValue;
  for (++nAt; nAt < sLine.size(); ++nAt) {
    const char c = sLine[nAt];
    if (c == '"') {
      ++nAt;
      *pValue = sValue;
      return true;
    }
    // The casts matter where char is signed: a byte of 0x80 or more would be negative and the
    // second test would never be true.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80)
      return false;  // the file keeps to printable ASCII
    if (c != '\\') {
      sValue += c;
      continue;
    }
    if (++nAt >= sLine.size()) return false;
    switch (sLine[nAt]) {
      case '"':
        sValue += '"';
        break;
      case '\\':
        sValue += '\\';
        break;
      case '/':
        sValue += '/';
        break;
      case 'r':
        sValue += '\r';
        break;
      case 'n':
        sValue += '\n';
        break;
      case 't':
        sValue += '\t';
        break;
      case 'b':
        sValue += '\b';
        break;
      case 'f':
        sValue += '\f';
        break;
      case 'u': {
        // nAt stands on the 'u', so the fourth digit is at nAt + 4 and must still lie inside the
        // line.
        if (nAt + 4 >= sLine.size()) return false;
        const unsigned long nCode = std::stoul(sLine.substr(nAt + 1, 4), nullptr, 16);
        if (nCode > 0xFF) return false;
        sValue += static_cast<char>(nCode);
        // Stops on the last digit; the loop's own step then moves to the character after the
        // escape.
        nAt += 4;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// {"t_ms":<number>,"dir":<string>,"text":<string>}, exactly these keys in this order.
bool ParseTranscriptLine(const std::string& sLine, double* pTimeMs, std::string* pDirection, std::string* pText) {
  // Walks one position through the line, piece by piece. For
  // {"t_ms":12.345,"dir":"rx","text":"UP\r"} the number starts at 8 and runs to the first comma,
  // and each key is then compared exactly where the value before it ended, so a stray space fails
  // the line.
  const std::string sStart = "{\"t_ms\":";
  if (sLine.rfind(sStart, 0) != 0) return false;
  std::size_t nAt = sStart.size();
  const std::size_t nNumberEnd = sLine.find(',', nAt);
  if (nNumberEnd == std::string::npos) return false;
  const std::string sNumber = sLine.substr(nAt, nNumberEnd - nAt);
  // Digits and points only: a negative time or one with an exponent is refused before it is
  // converted.
  if (sNumber.empty() || sNumber.find_first_not_of("0123456789.") != std::string::npos) return false;
  *pTimeMs = std::stod(sNumber);
  nAt = nNumberEnd;
  const std::string sDir = ",\"dir\":";
  if (sLine.compare(nAt, sDir.size(), sDir) != 0) return false;
  nAt += sDir.size();
  if (!ReadJsonString(sLine, nAt, pDirection)) return false;
  const std::string sText = ",\"text\":";
  if (sLine.compare(nAt, sText.size(), sText) != 0) return false;
  nAt += sText.size();
  if (!ReadJsonString(sLine, nAt, pText)) return false;
  // The closing brace must be the very last character; anything after it fails the line.
  return nAt + 1 == sLine.size() && sLine[nAt] == '}';
}

TEST(SimulatedSamplerTranscriptFile, EachLineIsAJsonObjectWithTheRawBytes) {
  ScopedTempDir dir;
  CSimulatorOptions options;
  options.m_sTranscriptPath = dir.FilePath("line.jsonl");
  CSimulatedSampler sampler(options);
  std::string sError;
  ASSERT_TRUE(sampler.Start(&sError)) << sError;
  PtyClient client;
  ASSERT_TRUE(client.Open(sampler.GetDevicePath()));
  EXPECT_EQ(client.Exchange("TRAY=60\r"), "OK:\r");
  // Quotes and a backslash are the characters that JSON must escape; unescaped, they would end the
  // string early or swallow its closing quote.
  EXPECT_EQ(client.Exchange("SAY \"HI\"\\\r"), "ERR:UNKNOWN\r");
  CSimulatorFaults faults;
  faults.m_bNoise = true;
  ASSERT_TRUE(sampler.SetFaults(faults));
  EXPECT_EQ(client.Exchange("HOME\r"), std::string("\0\xCF\xCB\xBA\r", 5));
  // A tab, two unprintable bytes and a line feed: written raw, the line feed would split this
  // entry over two lines of the file.
  sampler.InjectBytes("\t\x01\x7f\n");
  EXPECT_EQ(client.ReadUntil("\n", kAnswerMs), "\t\x01\x7f\n");

  // Flushed line by line: complete while the simulator still runs.
  const std::vector<CTranscriptEntry> vecEntries = sampler.GetTranscript();
  // Three commands, three answers and one injection.
  ASSERT_EQ(vecEntries.size(), 7u);
  std::ifstream file(options.m_sTranscriptPath);
  std::string sLine;
  std::size_t nLine = 0;
  double dLastMs = 0.0;
  while (std::getline(file, sLine)) {
    double dTimeMs = -1.0;
    std::string sDirection;
    std::string sText;
    ASSERT_TRUE(ParseTranscriptLine(sLine, &dTimeMs, &sDirection, &sText)) << "line " << nLine + 1 << ": " << sLine;
    // Must stop the test here, because the entry with this index is read right below and a file
    // with extra lines would run past the end.
    ASSERT_LT(nLine, vecEntries.size());
    EXPECT_EQ(sDirection, vecEntries[nLine].m_sDirection);
    EXPECT_EQ(sText, vecEntries[nLine].m_sText) << "line " << nLine + 1;
    // Leaves room for a time rounded to three decimals, which is off by at most 0.0005.
    EXPECT_NEAR(dTimeMs, vecEntries[nLine].m_dTimeMs, 0.0006);
    EXPECT_GE(dTimeMs, dLastMs);
    dLastMs = dTimeMs;
    ++nLine;
  }
  // The loop also ends quietly on a file that is too short or did not open; this count catches
  // both.
  EXPECT_EQ(nLine, vecEntries.size());
  EXPECT_EQ(vecEntries[0].m_sText, "TRAY=60\r");
  EXPECT_EQ(vecEntries[2].m_sText, "SAY \"HI\"\\\r");
  EXPECT_TRUE(sampler.GetTranscriptFileError().empty());
}

TEST(SimulatedSamplerTranscriptFile, NotKeptInMemoryTheFileStillGetsEveryLineAndHangUpsStillCount) {
  ScopedTempDir dir;
  CSimulatorOptions options;
  options.m_sTranscriptPath = dir.FilePath("line.jsonl");
  // Memory then holds neither entries nor received lines, so the hang-up after the third command
  // cannot rest on the length of those lists.
  options.m_bKeepTranscript = false;
  options.m_Faults.m_nHangUpAfter = 3;
  CSimulatedSampler sampler(options);
  std::string sError;
  ASSERT_TRUE(sampler.Start(&sError)) << sError;
  PtyClient client;
  ASSERT_TRUE(client.Open(sampler.GetDevicePath()));
  for (const char* pszLine : {"TRAY=60\r", "HOME\r", "POS=3\r"}) {
    EXPECT_EQ(client.Exchange(pszLine), "OK:\r") << pszLine;
  }
  EXPECT_TRUE(sampler.WaitForHangUp(kAnswerMs)) << "the third command is counted as ever";
  EXPECT_TRUE(sampler.GetTranscript().empty());
  EXPECT_TRUE(sampler.GetReceivedLines().empty());
  // The state is kept apart from the transcript and goes on being updated.
  EXPECT_EQ(sampler.GetState().m_nPosition, 3);
  sampler.Stop();
  std::ifstream file(options.m_sTranscriptPath);
  std::vector<std::string> vecTexts;
  for (std::string sLine; std::getline(file, sLine);) {
    double dTimeMs = -1.0;
    std::string sDirection;
    std::string sText;
    ASSERT_TRUE(ParseTranscriptLine(sLine, &dTimeMs, &sDirection, &sText)) << sLine;
    vecTexts.push_back(sDirection + " " + sText);
  }
  EXPECT_EQ(vecTexts, (std::vector<std::string>{"rx TRAY=60\r", "tx OK:\r", "rx HOME\r", "tx OK:\r", "rx POS=3\r",
                                                "tx OK:\r"}));
}

TEST(SimulatedSamplerTranscriptFile, UnwritablePathFailsStart) {
  ScopedTempDir dir;
  CSimulatorOptions options;
  options.m_sTranscriptPath = dir.FilePath("no/such/folder/line.jsonl");
  CSimulatedSampler sampler(options);
  std::string sError;
  EXPECT_FALSE(sampler.Start(&sError));
  // The message names the path, so that the user can see which setting to correct.
  EXPECT_NE(sError.find(options.m_sTranscriptPath), std::string::npos) << sError;
  EXPECT_FALSE(sampler.IsRunning());
  // A failed start leaves nothing half open: not running, and no path for a client to try.
  EXPECT_EQ(sampler.GetDevicePath(), "");
}

// The disk fills up halfway through a line of the file (a real limit on the size of this
// process's files): the file is cut back to its last whole line and takes nothing after it,
// and the error says how many entries it keeps. The line is still served.
TEST(SimulatedSamplerTranscriptFile, AFullDiskLeavesOnlyWholeLines) {
  ScopedTempDir dir;
  CSimulatorOptions options;
  options.m_sTranscriptPath = dir.FilePath("line.jsonl");
  rlimit oldLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with EFBIG, the "File too large" looked for below.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldAction {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction), 0);
  rlimit smallLimit = oldLimit;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit back
  // afterwards.
  smallLimit.rlim_cur = 200;  // about four lines, the fifth cut in the middle
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &smallLimit), 0);
  std::string sError;
  {
    CSimulatedSampler sampler(options);
    // No ASSERT inside this block: it would return from the test with the small limit and the
    // ignored signal still in force for the tests that follow. The outcome is kept in sError and
    // judged once both are restored.
    const bool bStarted = sampler.Start(&sError);
    if (bStarted) {
      PtyClient client;
      if (client.Open(sampler.GetDevicePath())) {
        for (const char* pszLine : {"TRAY=60\r", "POS=5\r", "DOWN=12\r", "UP\r", "HOME\r"})
          EXPECT_EQ(client.Exchange(pszLine), "OK:\r") << pszLine;
      }
      sampler.Stop();
      sError = sampler.GetTranscriptFileError();
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::sigaction(SIGXFSZ, &oldAction, nullptr);

  std::ifstream file(options.m_sTranscriptPath, std::ios::binary);
  const std::string sFile((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(sFile.empty());
  EXPECT_EQ(sFile.back(), '\n') << "the file ends with a whole line: " << sFile;
  // Counted from the file itself and then looked for in the error message, so the number reported
  // must agree with what is really there.
  std::size_t nLines = 0;
  std::istringstream lines(sFile);
  for (std::string sLine; std::getline(lines, sLine); ++nLines) {
    double dTimeMs = -1.0;
    std::string sDirection;
    std::string sText;
    EXPECT_TRUE(ParseTranscriptLine(sLine, &dTimeMs, &sDirection, &sText)) << "line " << nLines + 1 << ": " << sLine;
  }
  // Strictly below the limit: the file had reached it in the middle of a line, and the broken
  // piece was cut off again.
  EXPECT_LT(sFile.size(), 200u);
  EXPECT_NE(sError.find("writing the transcript file " + options.m_sTranscriptPath + ": File too large"),
            std::string::npos)
      << sError;
  EXPECT_NE(sError.find("it keeps its first " + std::to_string(nLines) + " entries and takes no more"),
            std::string::npos)
      << sError;
}

// ---- Life cycle. ----

TEST(SimulatedSamplerLifecycle, StartTwiceFailsAndRestartBeginsAfresh) {
  CSimulatedSampler sampler;
  std::string sError;
  ASSERT_TRUE(sampler.Start(&sError)) << sError;
  // The refused second start must not disturb the first: the client below connects to the line
  // that is already running.
  EXPECT_FALSE(sampler.Start(&sError));
  EXPECT_NE(sError.find("already running"), std::string::npos) << sError;
  {
    PtyClient client;
    ASSERT_TRUE(client.Open(sampler.GetDevicePath()));
    EXPECT_EQ(client.Exchange("TRAY=24\r"), "OK:\r");
    sampler.Stop();
    EXPECT_TRUE(client.WaitForHangUp(kAnswerMs));
  }
  EXPECT_FALSE(sampler.IsRunning());
  EXPECT_EQ(sampler.GetDevicePath(), "");
  sampler.Stop();  // twice is harmless

  ASSERT_TRUE(sampler.Start(&sError)) << sError;
  // Stop followed by Start forgets the tray and the transcript, unlike Reopen, which keeps the
  // state and changes only the line.
  EXPECT_EQ(sampler.GetState().m_nTrayCapacity, 0);
  EXPECT_TRUE(sampler.GetTranscript().empty());
  PtyClient client;
  ASSERT_TRUE(client.Open(sampler.GetDevicePath()));
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
}

TEST(SimulatedSamplerLifecycle, DestructorHangsUpAnOpenLine) {
  // Declared outside the block so that it outlives the sampler and can see its line go down.
  PtyClient client;
  {
    CSimulatedSampler sampler;
    ASSERT_TRUE(sampler.Start());
    ASSERT_TRUE(client.Open(sampler.GetDevicePath()));
    CSimulatorFaults faults;
    faults.m_bBabble = true;
    faults.m_nDelayMs = 10000;  // an answer still waiting must not hold the destructor
    ASSERT_TRUE(sampler.SetFaults(faults));
    ASSERT_TRUE(client.Write("HOME\r"));
    // Once the line has been read, its answer is pending for 10 seconds, so the destructor meets
    // that situation for certain.
    ASSERT_TRUE(sampler.WaitForReceivedLines(1, kAnswerMs));
  }
  EXPECT_TRUE(client.WaitForHangUp(kAnswerMs));
}

TEST(SimulatedSamplerLifecycle, CallsWhileNotRunningDoNoHarm) {
  CSimulatedSampler sampler;
  sampler.HangUp();
  sampler.InjectBytes("X");
  std::string sError;
  EXPECT_FALSE(sampler.Reopen(&sError));
  EXPECT_NE(sError.find("not running"), std::string::npos) << sError;
  // Not running is not the same as hung up: HangUp on a sampler never started leaves no mark, and
  // waiting for a hang-up simply times out.
  EXPECT_FALSE(sampler.IsHungUp());
  EXPECT_FALSE(sampler.WaitForHangUp(10));
  EXPECT_EQ(sampler.GetElapsedMs(), 0.0);
}

struct CBadFaultCase {
  const char* m_pszName;
  std::function<void(CSimulatorFaults&)> m_fnSet;
  // Words that must appear in the error, so that a refusal says which setting was wrong.
  const char* m_pszSetting;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CBadFaultCase& c, std::ostream* pStream) { *pStream << c.m_pszName; }

// Without the shared fixture, because each case needs two samplers of its own: one already running
// and one that must fail to start.
class SimulatedSamplerBadFaultTest : public ::testing::TestWithParam<CBadFaultCase> {};

TEST_P(SimulatedSamplerBadFaultTest, IsRefusedWithItsName) {
  CSimulatorFaults bad;
  GetParam().m_fnSet(bad);
  std::string sError;

  CSimulatedSampler running;
  ASSERT_TRUE(running.Start());
  CSimulatorFaults good;
  // Differs from the defaults on purpose: otherwise a refusal that reset the faults would look the
  // same as one that left them alone.
  good.m_bLowerCase = true;
  ASSERT_TRUE(running.SetFaults(good));
  EXPECT_FALSE(running.SetFaults(bad, &sError));
  EXPECT_NE(sError.find(GetParam().m_pszSetting), std::string::npos) << sError;
  EXPECT_EQ(running.GetFaults(), good) << "a refused setting changes nothing";

  CSimulatorOptions options;
  options.m_Faults = bad;
  // The constructor takes the bad settings without complaint; Start is where they are refused, by
  // the same names as in SetFaults.
  CSimulatedSampler fresh(options);
  // Cleared so that the message left by SetFaults cannot satisfy the check on Start.
  sError.clear();
  EXPECT_FALSE(fresh.Start(&sError));
  EXPECT_NE(sError.find(GetParam().m_pszSetting), std::string::npos) << sError;
}

// Several values lie directly at the edge of what is allowed: -1 for the delay and the hang-up
// count, 0 for the babble interval, and one above the highest pace.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatedSamplerBadFaultTest,
    ::testing::Values(
        CBadFaultCase{"Delay", [](CSimulatorFaults& f) { f.m_nDelayMs = -1; }, "delay"},
        CBadFaultCase{"AnswerNth", [](CSimulatorFaults& f) { f.m_nAnswerNth = -2; }, "answer-nth"},
        CBadFaultCase{"BabbleInterval", [](CSimulatorFaults& f) { f.m_nBabbleIntervalMs = 0; }, "babble interval"},
        CBadFaultCase{"PaceTooSlow", [](CSimulatorFaults& f) { f.m_nPaceBaud = 9; }, "pace"},
        CBadFaultCase{"PaceTooFast", [](CSimulatorFaults& f) { f.m_nPaceBaud = kMaxPaceBaud + 1; }, "pace"},
        CBadFaultCase{"ChunkGap", [](CSimulatorFaults& f) { f.m_nChunkGapMs = -5; }, "chunk gap"},
        CBadFaultCase{"HangUpAfter", [](CSimulatorFaults& f) { f.m_nHangUpAfter = -1; }, "hangup-after"}),
    [](const ::testing::TestParamInfo<CBadFaultCase>& paramInfo) { return std::string(paramInfo.param.m_pszName); });

// Faults changed from another thread while the line is busy: for the race detector's eyes.
TEST(SimulatedSamplerLifecycle, FaultsChangeSafelyWhileTheLineRuns) {
  CSimulatedSampler sampler;
  ASSERT_TRUE(sampler.Start());
  PtyClient client;
  ASSERT_TRUE(client.Open(sampler.GetDevicePath()));
  std::atomic<bool> bDone{false};
  // Changes faults and reads state and transcript while the line thread serves commands. Lower
  // case goes on in every second round and babble in every third, so all their combinations come
  // up within six rounds.
  std::thread changer([&] {
    int i = 0;
    while (!bDone) {
      CSimulatorFaults faults;
      faults.m_bLowerCase = (i % 2) != 0;
      faults.m_bBabble = (i % 3) == 0;
      sampler.SetFaults(faults);
      sampler.GetState();
      sampler.GetTranscript();
      ++i;
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int n = 0; n < 30; ++n) {
    ASSERT_TRUE(client.Write("UP\r"));
    // Babble may come before the answer and the case may have just changed, so it waits for ":\r",
    // which both forms share, and then accepts either ending.
    const std::string sGot = client.ReadUntil(":\r", kAnswerMs);
    ASSERT_TRUE(sGot.size() >= 4 &&
                (sGot.substr(sGot.size() - 4) == "OK:\r" || sGot.substr(sGot.size() - 4) == "ok:\r"))
        << sGot;
  }
  bDone = true;
  // The thread works on the sampler and bDone by reference, so it must have ended before they go
  // out of scope.
  changer.join();
  // Neither fault touches the command itself, so each of the 30 was accepted, whatever its answer
  // looked like.
  EXPECT_EQ(sampler.GetState().m_nCommandsAccepted, 30u);
}
}  // namespace
