// The trevora-sim program as another process would meet it: its first line, its answers, its
// options, its exit on a signal, and its refusal of bad options.

#include "support/PtyClient.h"
#include "support/ScopedTempDir.h"
#include "support/SimulatorProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAnswerMs = 5000;
constexpr int kQuietMs = 250;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

TEST(TrevoraSimProgram, PrintsItsPathAnswersAndEndsOnSigterm) {
  SimulatorProcess sim;
  std::string sError;
  ASSERT_TRUE(sim.Start({}, &sError)) << sError;
  EXPECT_EQ(sim.GetDevicePath().rfind("/dev/pts/", 0), 0u) << sim.GetDevicePath();
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath(), &sError)) << sError;
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
  EXPECT_EQ(client.Exchange("TRAY=61\r"), "ERR:RANGE\r");
  EXPECT_EQ(sim.Terminate(), 0);
  EXPECT_TRUE(client.WaitForHangUp(kAnswerMs));
}

TEST(TrevoraSimProgram, EndsOnSigintToo) {
  SimulatorProcess sim;
  std::string sError;
  ASSERT_TRUE(sim.Start({}, &sError)) << sError;
  EXPECT_EQ(sim.SendSignal(SIGINT), 0);
}

TEST(TrevoraSimProgram, HelpExplainsEveryOption) {
  std::string sOut;
  std::string sErr;
  EXPECT_EQ(SimulatorProcess::Run({"--help"}, &sOut, &sErr), 0);
  for (const char* pszOption :
       {"--silent",      "--answer-nth", "--delay",           "--garble",      "--lower",          "--stale",
        "--stale-delay", "--babble",     "--babble-interval", "--long-answer", "--hangup-after",   "--hangup-mid",
        "--pace",        "--chunks",     "--line-end",        "--echo",        "--number-replies", "--error-reply",
        "--noise",       "--transcript", "--refuse",          "--tcp"})
    EXPECT_NE(sOut.find(pszOption), std::string::npos) << pszOption;
  EXPECT_NE(sOut.find("ERR:UNKNOWN"), std::string::npos);
}

TEST(TrevoraSimProgram, VersionPrintsTheProgramAndItsVersion) {
  std::string sOut;
  std::string sErr;
  EXPECT_EQ(SimulatorProcess::Run({"--version"}, &sOut, &sErr), 0) << sErr;
  EXPECT_EQ(sOut, "trevora-sim " TREVORA_TEST_VERSION "\n");
  EXPECT_EQ(sErr, "");
}

// A standard output that cannot take the device path: the program says so and ends, instead of
// serving a pty no one can find (or, closed, writing the path into its own pty as though the
// sampler had sent it).
TEST(TrevoraSimProgram, ExitsTwoWhenItsPathCannotBeWritten) {
  for (const std::string& sOutput : {std::string("/dev/full"), std::string()}) {
    std::string sErr;
    EXPECT_EQ(SimulatorProcess::RunWithOutput({}, sOutput, &sErr), 2) << (sOutput.empty() ? "closed" : sOutput);
    EXPECT_NE(sErr.find(sOutput.empty() ? "trevora-sim: cannot write to standard output: Bad file descriptor"
                                        : "trevora-sim: cannot write to standard output: No space left on device"),
              std::string::npos)
        << sErr;
  }
  std::string sErr;
  EXPECT_EQ(SimulatorProcess::RunWithOutput({"--help"}, "/dev/full", &sErr), 2);
  EXPECT_NE(sErr.find("trevora-sim: cannot write to standard output"), std::string::npos) << sErr;
}

struct CBadUseCase {
  const char* m_pszName;
  std::vector<std::string> m_vecArgs;
  const char* m_pszMessagePart;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CBadUseCase& c, std::ostream* pStream) { *pStream << c.m_pszName; }

class TrevoraSimBadUseTest : public ::testing::TestWithParam<CBadUseCase> {};

TEST_P(TrevoraSimBadUseTest, ExitsTwoWithAMessage) {
  std::string sOut;
  std::string sErr;
  EXPECT_EQ(SimulatorProcess::Run(GetParam().m_vecArgs, &sOut, &sErr), 2);
  EXPECT_EQ(sOut, "") << "no device path for a program that will not serve it";
  EXPECT_NE(sErr.find(GetParam().m_pszMessagePart), std::string::npos) << sErr;
}

INSTANTIATE_TEST_SUITE_P(
    Options, TrevoraSimBadUseTest,
    ::testing::Values(
        CBadUseCase{"Unknown", {"--frobnicate"}, "--frobnicate"},
        CBadUseCase{"NegativeDelay", {"--delay", "-5"}, "--delay"},
        CBadUseCase{"NotANumber", {"--answer-nth", "three"}, "--answer-nth"},
        CBadUseCase{"PaceTooSlow", {"--pace", "5"}, "--pace"},
        CBadUseCase{"ChunksWithoutGap", {"--chunks", "4"}, "SIZE:GAPMS"},
        CBadUseCase{"ChunksOfNothing", {"--chunks", "0:10"}, "SIZE:GAPMS"},
        CBadUseCase{"LineEnd", {"--line-end", "crcr"}, "--line-end"},
        CBadUseCase{"BadEscape", {"--stale", "OK\\q"}, "\\q"},
        CBadUseCase{"MissingValue", {"--error-reply"}, "--error-reply"},
        CBadUseCase{"RefuseNothing", {"--refuse", ""}, "COMMAND must not be empty"},
        CBadUseCase{"TcpPortTooHigh", {"--tcp", "65536"}, "--tcp"},
        CBadUseCase{"TcpPortNotANumber", {"--tcp", "any"}, "--tcp"},
        // Decimal only: 0x1F90 is no port number (it was 8080).
        CBadUseCase{"TcpPortInHex", {"--tcp=0x1F90"}, "trevora-sim: --tcp: 0x1F90"},
        // "--NAME=" is empty; the next word is never taken for it.
        CBadUseCase{
            "RefuseEmptyAfterEquals", {"--refuse=", "--silent"}, "trevora-sim: --refuse: COMMAND must not be empty"},
        CBadUseCase{"TranscriptEmptyAfterEquals", {"--transcript=", "--silent"}, "trevora-sim: --transcript: empty"},
        CBadUseCase{"TranscriptFolderMissing",
                    {"--transcript", "/nonexistent-trevora/x.jsonl"},
                    "/nonexistent-trevora/x.jsonl"}),
    [](const ::testing::TestParamInfo<CBadUseCase>& paramInfo) { return std::string(paramInfo.param.m_pszName); });

// Each option reaches the simulator: what comes back for "HOME\r".
struct COptionCase {
  const char* m_pszName;
  std::vector<std::string> m_vecArgs;
  std::string m_sExpected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const COptionCase& c, std::ostream* pStream) { *pStream << c.m_pszName; }

class TrevoraSimOptionTest : public ::testing::TestWithParam<COptionCase> {};

TEST_P(TrevoraSimOptionTest, ShapesTheAnswer) {
  SimulatorProcess sim;
  std::string sError;
  ASSERT_TRUE(sim.Start(GetParam().m_vecArgs, &sError)) << sError;
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath(), &sError)) << sError;
  ASSERT_TRUE(client.Write("HOME\r"));
  std::string sGot = client.ReadBytes(GetParam().m_sExpected.size(), kAnswerMs);
  sGot += client.ReadFor(100);
  EXPECT_EQ(sGot, GetParam().m_sExpected);
  EXPECT_EQ(sim.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, TrevoraSimOptionTest,
    ::testing::Values(COptionCase{"Garble", {"--garble"}, "O#:\r"}, COptionCase{"Lower", {"--lower"}, "ok:\r"},
                      COptionCase{"LongAnswer", {"--long-answer", "6"}, "OK:XXX\r"},
                      // Leading zeros are decimal: 010 is ten bytes, not eight.
                      COptionCase{"LongAnswerZeroPadded", {"--long-answer", "010"}, "OK:XXXXXXX\r"},
                      COptionCase{"LineEndCrLf", {"--line-end", "crlf"}, "OK:\r\n"},
                      COptionCase{"LineEndLf", {"--line-end", "lf"}, "OK:\n"},
                      COptionCase{"Echo", {"--echo"}, "HOME\rOK:\r"},
                      COptionCase{"NumberReplies", {"--number-replies"}, "OK:1\r"},
                      COptionCase{"ErrorReply", {"--error-reply", "ERR:BUSY"}, "ERR:BUSY\r"},
                      COptionCase{"Refuse", {"--refuse", "HOM"}, "NO:\r"},
                      COptionCase{"RefuseAnother", {"--refuse", "POS="}, "OK:\r"},
                      COptionCase{"Noise", {"--noise"}, std::string("\0\xCF\xCB\xBA\r", 5)},
                      COptionCase{"Stale", {"--stale", "LATE\\r", "--stale-delay", "30"}, "OK:\rLATE\r"},
                      COptionCase{"Chunks", {"--chunks", "2:20"}, "OK:\r"}, COptionCase{"Silent", {"--silent"}, ""}),
    [](const ::testing::TestParamInfo<COptionCase>& paramInfo) { return std::string(paramInfo.param.m_pszName); });

TEST(TrevoraSimProgram, AnswerNthAndDelay) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--answer-nth", "2", "--delay", "200", "--number-replies"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  ASSERT_TRUE(client.Write("UP\r"));
  EXPECT_EQ(client.ReadFor(kQuietMs + 200), "");
  const auto tSent = Clock::now();
  EXPECT_EQ(client.Exchange("UP\r"), "OK:2\r");
  EXPECT_GE(MsSince(tSent), 200.0);
  EXPECT_EQ(sim.Terminate(), 0);
}

TEST(TrevoraSimProgram, PaceSlowsTheLine) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--pace", "300"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  const auto tSent = Clock::now();
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
  EXPECT_GE(MsSince(tSent), 100.0) << "4 bytes at 300 baud: the last starts 3 byte times (100 ms) after the first";
  EXPECT_EQ(sim.Terminate(), 0);
}

TEST(TrevoraSimProgram, BabbleNeverStops) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--babble", "--babble-interval", "2"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  client.ReadFor(50);
  const std::string sBabble = client.ReadFor(200);
  EXPECT_GE(sBabble.size(), 10u);
  EXPECT_EQ(sBabble.find('\r'), std::string::npos);
  EXPECT_EQ(sim.Terminate(), 0);
}

TEST(TrevoraSimProgram, HangsUpAfterNCommandsAndStillEndsCleanly) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--hangup-after", "2"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
  EXPECT_EQ(client.Exchange("UP\r"), "OK:\r");
  EXPECT_TRUE(client.WaitForHangUp(kAnswerMs));
  EXPECT_FALSE(client.Write("HOME\r"));
  EXPECT_EQ(client.GetLastErrno(), EIO);
  EXPECT_EQ(sim.Terminate(), 0);
}

TEST(TrevoraSimProgram, HangsUpMidAnswer) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--hangup-mid", "1", "--long-answer", "40"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  ASSERT_TRUE(client.Write("HOME\r"));
  EXPECT_TRUE(client.WaitForHangUp(kAnswerMs));
  EXPECT_EQ(client.ReadFor(0).find('\r'), std::string::npos);
  EXPECT_EQ(sim.Terminate(), 0);
}

TEST(TrevoraSimProgram, TranscriptFileHasAJsonLineForEachEntry) {
  ScopedTempDir dir;
  const std::string sPath = dir.FilePath("sim.jsonl");
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--transcript", sPath}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  EXPECT_EQ(client.Exchange("TRAY=60\r"), "OK:\r");
  EXPECT_EQ(sim.Terminate(), 0);
  std::ifstream file(sPath);
  std::vector<std::string> vecLines;
  for (std::string sLine; std::getline(file, sLine);) vecLines.push_back(sLine);
  ASSERT_EQ(vecLines.size(), 2u);
  EXPECT_EQ(vecLines[0].rfind("{\"t_ms\":", 0), 0u) << vecLines[0];
  EXPECT_NE(vecLines[0].find(",\"dir\":\"rx\",\"text\":\"TRAY=60\\r\"}"), std::string::npos) << vecLines[0];
  EXPECT_NE(vecLines[1].find(",\"dir\":\"tx\",\"text\":\"OK:\\r\"}"), std::string::npos) << vecLines[1];
}

long ResidentKilobytes(pid_t nPid) {
  std::ifstream file("/proc/" + std::to_string(nPid) + "/status");
  for (std::string sLine; std::getline(file, sLine);) {
    if (sLine.rfind("VmRSS:", 0) == 0) return std::stol(sLine.substr(6));
  }
  return -1;
}

// A simulator that serves for days: what it was sent is not kept in the program's memory (about
// 3 MB for these lines when it was), only in the transcript file when one is asked for.
TEST(TrevoraSimProgram, KeepsNoLineItWasSentInMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator holds freed memory back: the program's size tells nothing";
#endif
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  // Not a command, and under the sampler's 256 bytes: answered, and recorded whole as it came.
  const std::string sLine = "NOTE " + std::string(240, 'x') + "\r";
  auto exchange = [&](int nTimes) {
    for (int i = 0; i < nTimes; ++i) {
      if (client.Exchange(sLine) != "ERR:UNKNOWN\r") return false;
    }
    return true;
  };
  ASSERT_TRUE(exchange(500));
  const long nBefore = ResidentKilobytes(sim.GetPid());
  ASSERT_TRUE(exchange(5000));
  const long nAfter = ResidentKilobytes(sim.GetPid());
  ASSERT_GT(nBefore, 0);
  EXPECT_LT(nAfter - nBefore, 1024) << "kilobytes grown over 5000 lines";
  EXPECT_EQ(sim.Terminate(), 0);
}

// A client of the TCP port that sends lines without end and reads none of the answers: the
// program reads it no further once the answers it is owed pile up (it grew by gigabytes, an
// answer kept for every line), and reads on once the client takes them.
TEST(TrevoraSimProgram, ATcpClientThatNeverReadsIsReadNoFurtherUntilItTakesItsAnswers) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--tcp", "0"}));
  PtyClient client;
  std::string sError;
  ASSERT_TRUE(client.ConnectTcp(sim.GetTcpPort(), &sError)) << sError;
  constexpr int kTakesNoMoreMs = 2000;
  // Far more than the kernel's buffers of both ends hold, in and out.
  constexpr std::size_t kGaveUpBytes = 16 * 1024 * 1024;
  const std::string sLines(4096, '\r');  // empty lines, each answered "ERR:UNKNOWN"
  const auto sendSome = [&] {
    const ssize_t n = ::send(client.GetFd(), sLines.data(), sLines.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    EXPECT_TRUE(n > 0 || errno == EAGAIN || errno == EINTR) << std::strerror(errno);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  };
  std::size_t nSent = 0;
  while (nSent < kGaveUpBytes) {
    const std::size_t n = sendSome();
    nSent += n;
    // The program takes no more: no room for a while (a pause of its own is shorter).
    pollfd fd{client.GetFd(), POLLOUT, 0};
    if (n == 0 && ::poll(&fd, 1, kTakesNoMoreMs) == 0) break;
  }
  ASSERT_LT(nSent, kGaveUpBytes) << "the program read on from a client that took none of its answers";

  std::string sAnswers;
  bool bTakesMore = false;
  for (const auto tUntil = Clock::now() + 60s; !bTakesMore && Clock::now() < tUntil;) {
    sAnswers += client.ReadFor(10);
    bTakesMore = sendSome() > 0;
  }
  EXPECT_TRUE(bTakesMore) << "the program reads on once the client takes its answers";
  ASSERT_FALSE(sAnswers.empty());
  EXPECT_EQ(sAnswers.find_first_not_of("ERR:UNKOW\r"), std::string::npos);
  EXPECT_EQ(sAnswers.substr(0, 12), "ERR:UNKNOWN\r");
  EXPECT_EQ(sim.Terminate(), 0);
}

// A FIFO at sPath with its reading end open, not blocking: the reader, or -1.
int MakeFifoWithReader(const std::string& sPath) {
  if (::mkfifo(sPath.c_str(), 0600) != 0) return -1;
  return ::open(sPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// A FIFO nobody reads: refused at once. Waited on, the program sat in open(2) before printing its
// path, and SIGTERM (already routed to its signalfd) could not end it.
TEST(TrevoraSimProgram, ATranscriptFifoThatNoOneReadsIsRefusedAtOnce) {
  ScopedTempDir dir;
  const std::string sPath = dir.FilePath("line.fifo");
  ASSERT_EQ(::mkfifo(sPath.c_str(), 0600), 0);
  std::string sOut;
  std::string sErr;
  EXPECT_EQ(SimulatorProcess::Run({"--transcript", sPath}, &sOut, &sErr), 2);
  EXPECT_EQ(sOut, "");
  EXPECT_NE(sErr.find("trevora-sim: cannot open the transcript file " + sPath +
                      ": it is a FIFO (a named pipe) that no process reads"),
            std::string::npos)
      << sErr;
}

// A transcript that lost entries is no success: the line was served, but the record is not whole.
TEST(TrevoraSimProgram, ATranscriptThatCouldNotBeWrittenEndsWithStatusOne) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--transcript", "/dev/full"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  EXPECT_EQ(client.Exchange("TRAY=60\r"), "OK:\r") << "the sampler is served all the same";
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
  EXPECT_EQ(sim.Terminate(), 1);
}

// The reader of a transcript FIFO goes away (a "tee" that was stopped): the sampler goes on
// serving its line and the exit says the transcript is not whole. SIGPIPE ended the program
// at the next entry, in the middle of a test.
TEST(TrevoraSimProgram, ATranscriptReaderThatGoesAwayEndsOnlyTheTranscript) {
  ScopedTempDir dir;
  const std::string sPath = dir.FilePath("line.fifo");
  const int nReader = MakeFifoWithReader(sPath);
  ASSERT_GE(nReader, 0);
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--transcript", sPath}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  EXPECT_EQ(client.Exchange("TRAY=60\r"), "OK:\r");
  ::close(nReader);
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
  EXPECT_EQ(client.Exchange("UP\r"), "OK:\r");
  EXPECT_EQ(sim.Terminate(), 1);
}

// A line the host wrote before SIGTERM reached the sampler, and the transcript has it, even when
// the line thread had not read it yet. Here the thread is held in recording a long line from a
// TCP client, in a transcript FIFO that the test does not read, while the host writes "UP" on
// the pty and the signal comes; the thread looks for the stop before it polls the pty again.
TEST(TrevoraSimProgram, SigtermRecordsTheLinesWaitingOnTheLine) {
  ScopedTempDir dir;
  const std::string sPath = dir.FilePath("line.fifo");
  const int nReader = MakeFifoWithReader(sPath);
  ASSERT_GE(nReader, 0);
  ASSERT_GT(::fcntl(nReader, F_SETPIPE_SZ, 4096), 0);
  SimulatorProcess sim;
  ASSERT_TRUE(sim.Start({"--transcript", sPath, "--tcp", "0"}));
  PtyClient client;
  ASSERT_TRUE(client.Open(sim.GetDevicePath()));
  PtyClient tcpClient;
  ASSERT_TRUE(tcpClient.ConnectTcp(sim.GetTcpPort()));
  // Its entry alone is more than the FIFO holds.
  ASSERT_TRUE(tcpClient.Write(std::string(3 * 4096, 'T') + "\r"));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(client.Write("UP\r"));
  ::kill(sim.GetPid(), SIGTERM);
  std::this_thread::sleep_for(200ms);  // the stop is asked for while the line thread is held

  std::string sTranscript;
  pollfd fd{nReader, POLLIN, 0};
  for (const auto tUntil = Clock::now() + 10s; Clock::now() < tUntil && ::poll(&fd, 1, 1000) >= 0;) {
    char arBuffer[4096];
    const ssize_t nRead = ::read(nReader, arBuffer, sizeof arBuffer);
    if (nRead == 0) break;  // the simulator closed the file: it has ended
    if (nRead > 0) sTranscript.append(arBuffer, static_cast<std::size_t>(nRead));
  }
  ::close(nReader);
  EXPECT_EQ(sim.Terminate(), 0);
  ASSERT_FALSE(sTranscript.empty());
  EXPECT_EQ(sTranscript.back(), '\n');
  EXPECT_NE(sTranscript.find("\"dir\":\"rx\",\"text\":\"UP\\r\"}\n"), std::string::npos)
      << sTranscript.substr(sTranscript.size() > 300 ? sTranscript.size() - 300 : 0);
}

// A standard output whose reader has gone cannot take the path: said, and status 2.
TEST(TrevoraSimProgram, APathLineThatNoOneReadsEndsWithStatusTwo) {
  for (const std::vector<std::string>& vecArgs : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
    std::string sErr;
    EXPECT_EQ(SimulatorProcess::RunWithOutputToAClosedPipe(vecArgs, &sErr), 2) << vecArgs.size();
    EXPECT_NE(sErr.find("trevora-sim: cannot write to standard output"), std::string::npos) << sErr;
  }
}

// The port on its own line after the path; the TCP client gets the faults of the command line
// and its lines go into the same transcript as the pty's.
TEST(TrevoraSimProgram, ServesItsTcpPortWithTheSameFaultsAndTranscript) {
  ScopedTempDir dir;
  const std::string sPath = dir.FilePath("sim.jsonl");
  SimulatorProcess sim;
  std::string sError;
  ASSERT_TRUE(sim.Start({"--tcp", "0", "--refuse", "POS=", "--transcript", sPath}, &sError)) << sError;
  ASSERT_GT(sim.GetTcpPort(), 0);
  PtyClient tcp;
  ASSERT_TRUE(tcp.ConnectTcp(sim.GetTcpPort(), &sError)) << sError;
  EXPECT_EQ(tcp.Exchange("TRAY=60\r"), "OK:\r");
  EXPECT_EQ(tcp.Exchange("POS=3\r"), "NO:\r");
  PtyClient pty;
  ASSERT_TRUE(pty.Open(sim.GetDevicePath(), &sError)) << sError;
  EXPECT_EQ(pty.Exchange("HOME\r"), "OK:\r");
  EXPECT_EQ(sim.Terminate(), 0);
  EXPECT_TRUE(tcp.WaitForHangUp(kAnswerMs)) << "the client's connection ends with the program";
  std::ifstream file(sPath);
  std::string sTexts;
  for (std::string sLine; std::getline(file, sLine);) sTexts += sLine.substr(sLine.find("\"dir\"")) + "\n";
  EXPECT_EQ(sTexts,
            "\"dir\":\"rx\",\"text\":\"TRAY=60\\r\"}\n\"dir\":\"tx\",\"text\":\"OK:\\r\"}\n"
            "\"dir\":\"rx\",\"text\":\"POS=3\\r\"}\n\"dir\":\"tx\",\"text\":\"NO:\\r\"}\n"
            "\"dir\":\"rx\",\"text\":\"HOME\\r\"}\n\"dir\":\"tx\",\"text\":\"OK:\\r\"}\n");
}

TEST(TrevoraSimProgram, ATcpPortInUseExitsTwoAndNamesIt) {
  SimulatorProcess first;
  ASSERT_TRUE(first.Start({"--tcp", "0"}));
  std::string sOut;
  std::string sErr;
  const std::string sPort = std::to_string(first.GetTcpPort());
  EXPECT_EQ(SimulatorProcess::Run({"--tcp", sPort}, &sOut, &sErr), 2);
  EXPECT_EQ(sOut, "") << "no path for a program that will not serve it";
  EXPECT_NE(sErr.find("127.0.0.1:" + sPort), std::string::npos) << sErr;
  EXPECT_EQ(first.Terminate(), 0);
}
}  // namespace
