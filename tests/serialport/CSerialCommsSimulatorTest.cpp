// The port against the simulated TX-500 (the trevora-sim program, in a process of its own, on a
// real pseudo-terminal): answers, stale input, deadlines, over-long and broken-up lines,
// exclusive opening and hang-ups, as the autosampler link meets them.
#include "platform/serialport/CSerialComms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serialport/PortTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"
#include "support/SimulatorProcess.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

// Each test gets its own simulator process, registry file and port, so a fault switched on in one
// test cannot reach the next.
class CSerialCommsSimulatorTest : public ::testing::Test {
 protected:
  // Starts trevora-sim with these faults and opens the port on it, as the link does.
  void StartSampler(const std::vector<std::string>& args, DWORD dwTimeout = 1000) {
    std::string strError;
    ASSERT_TRUE(m_sampler.Start(args, &strError)) << strError;
    // The device path is known only once the simulator runs, so the file is written here and not
    // in a member initialiser. The temporary stream closes at the end of the statement, before
    // OpenSerialPort reads the file.
    std::ofstream(m_strRegistry, std::ios::trunc)
        << "[Inlets.InletKernel.Trevora]\nPort = \"" << m_sampler.GetDevicePath() << "\"\n";
    m_port.SetEndOfDataChar(13);
    m_port.SetTimeout(dwTimeout);
    m_port.SetNumberOfStopBits(0);
    m_port.SetBaudRate(9600);
    ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  }

  // The leading :: reaches the shared helper; without it the name would find this member itself
  // and not the helper.
  bool WaitUntilReadable(int nMilliseconds) { return ::WaitUntilReadable(m_port, nMilliseconds); }

  ScopedTempDir m_folder{"trevora-port-sim"};
  std::string m_strRegistry = m_folder.FilePath("registry.toml");
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_strRegistry};
  // Members are destroyed in reverse order, so the port goes first, while the simulator and the
  // registry setting are still there.
  SimulatorProcess m_sampler;
  CSerialComms m_port{kKey, 0};
};

TEST_F(CSerialCommsSimulatorTest, LineOutAndItsAnswerBack) {
  StartSampler({});
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  // The answer comes back without its end character, which ReadChar, by contrast, hands over like
  // any other.
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  ASSERT_TRUE(m_port.WriteString("TRAY=60\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  ASSERT_TRUE(m_port.WriteString("BOGUS\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "ERR:UNKNOWN");
}

TEST_F(CSerialCommsSimulatorTest, ReadCharGivesZeroAtOnceOnAQuietLine) {
  // The long timeout is the point: a ReadChar that waited for input would take about 5000 ms and
  // miss the 500 ms limit by far.
  StartSampler({}, 5000);
  const auto start = Clock::now();
  EXPECT_EQ(m_port.ReadChar(), 0);
  EXPECT_LT(ElapsedMs(start), 500);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  // Zero here shows that the wait also consumed the end character and left nothing behind.
  EXPECT_EQ(m_port.ReadChar(), 0);
}

TEST_F(CSerialCommsSimulatorTest, StaleInputIsDrainedByReadChar) {
  // The simulator receives a backslash and an r as two characters and turns them into a carriage
  // return itself, as the drained text below shows.
  StartSampler({"--stale", "LATE:1\\r", "--stale-delay", "10"});
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  ASSERT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  ASSERT_TRUE(WaitUntilReadable(2000)) << "the stale text never came";
  // Being readable means only that the first bytes are there. ReadChar gives 0 as soon as nothing
  // is waiting, so without this pause the drain could stop in the middle of the text.
  std::this_thread::sleep_for(milliseconds(100));
  std::string drained;
  for (char ch; drained.size() < 10000 && (ch = m_port.ReadChar()) != 0;) {
    drained += ch;
  }
  EXPECT_EQ(drained, "LATE:1\r");
  ASSERT_TRUE(m_port.WriteString("RINSE\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:") << "the answer, not the stale text";
}

TEST_F(CSerialCommsSimulatorTest, SilentSamplerTimesOutOnTime) {
  StartSampler({"--silent"}, 700);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  // The clock starts after the write, so only the wait is measured. The lower limit is 699 and not
  // 700 to allow for rounding to whole milliseconds.
  const auto start = Clock::now();
  EXPECT_TRUE(m_port.WaitForIncomingString().IsEmpty());
  const long nElapsed = ElapsedMs(start);
  EXPECT_GE(nElapsed, 699);
  EXPECT_LE(nElapsed, 700 + kMarginMs);
}

TEST_F(CSerialCommsSimulatorTest, BabblingSamplerTimesOutOnOneDeadline) {
  // Something arrives about every 5 ms but never a complete line. If each arrival started the 700
  // ms again, the wait would never end, so one deadline must cover the whole call.
  StartSampler({"--babble", "--babble-interval", "5"}, 700);
  const auto start = Clock::now();
  EXPECT_TRUE(m_port.WaitForIncomingString().IsEmpty());
  const long nElapsed = ElapsedMs(start);
  EXPECT_GE(nElapsed, 699);
  EXPECT_LE(nElapsed, 700 + kMarginMs);
  EXPECT_LE(static_cast<size_t>(m_port.GetBufferedCount()), kBufferBound);
  // A drain with a bound, as the link does it, ends on a line that never falls silent.
  int nDrained = 0;
  while (nDrained < CSerialComms::kMaxLineLength && m_port.ReadChar() != 0) {
    ++nDrained;
  }
  EXPECT_LE(nDrained, CSerialComms::kMaxLineLength);
}

TEST_F(CSerialCommsSimulatorTest, OverLongAnswerIsCutAndTheNextOneIsWhole) {
  StartSampler({"--long-answer", "20000"}, 5000);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  const CString strLine = m_port.WaitForIncomingString();
  EXPECT_LE(static_cast<size_t>(m_port.GetBufferedCount()), kBufferBound);
  ASSERT_EQ(strLine.GetLength(), CSerialComms::kMaxLineLength);
  EXPECT_EQ(strLine.Left(3).Str(), "OK:");
  // The cut keeps the start of the answer: three characters of "OK:" and then X up to the limit.
  EXPECT_EQ(strLine.Mid(3).Str(), std::string(CSerialComms::kMaxLineLength - 3, 'X'));
  ASSERT_TRUE(m_port.WriteString("RINSE\r"));
  const CString strNext = m_port.WaitForIncomingString();
  // This answer is over-long too, so it is cut to the same length. That it begins with "OK:" shows
  // that the rest of the first answer was thrown away and not taken for a new line.
  EXPECT_EQ(strNext.GetLength(), CSerialComms::kMaxLineLength) << "the next answer, from its start";
  EXPECT_EQ(strNext.Left(3).Str(), "OK:");
}

TEST_F(CSerialCommsSimulatorTest, AnswerInPiecesWithGapsIsJoined) {
  StartSampler({"--chunks", "1:60"}, 3000);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  const auto start = Clock::now();
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  // "OK:" and its end character are four bytes, sent one at a time with 60 ms between them: three
  // gaps make 180 ms, and 150 leaves some slack.
  EXPECT_GE(ElapsedMs(start), 150) << "the pieces came with their gaps";
}

TEST_F(CSerialCommsSimulatorTest, PacedLineAtTheSamplersRate) {
  StartSampler({"--pace", "9600", "--long-answer", "200"}, 4000);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  const auto start = Clock::now();
  const CString strLine = m_port.WaitForIncomingString();
  EXPECT_EQ(strLine.GetLength(), 200);
  // Each byte takes ten bits on the line, with its start and stop bit: 201 * 10 / 9600 is about
  // 0.209 s. The limit is lower because the clock starts only after the write returns, when the
  // answer may already be on its way.
  EXPECT_GE(ElapsedMs(start), 150) << "201 bytes at 9600 baud take about 210 ms";
}

TEST_F(CSerialCommsSimulatorTest, SecondOpenerIsRefused) {
  StartSampler({});
  CSerialComms other(kKey, 0);
  EXPECT_FALSE(other.OpenSerialPort());
  // rfind with position 0 can match only at the very start, so a result of 0 means that the reason
  // begins with this text. What follows the process number is left open.
  EXPECT_EQ(std::string(other.GetLastFailure()).rfind(m_sampler.GetDevicePath() + ": in use by this process (" +
                                                      std::to_string(::getpid()),
                                                  0),
            0U)
      << other.GetLastFailure().GetString();

  CForkedChildOutcome child;
  ASSERT_NO_FATAL_FAILURE(OpenFromAnotherProcess(kKey, child));
  EXPECT_TRUE(child.bExited && child.nExitCode == 0) << "the second process opened the port";
  // getpid() is called in this process, the one that holds the port, so the child's report must
  // name its parent and not itself.
  EXPECT_EQ(child.strReport.rfind(m_sampler.GetDevicePath() + ": in use by process " + std::to_string(::getpid()) + " (",
                                  0),
            0U)
      << child.strReport;

  // The first opener still has every byte.
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
}

TEST_F(CSerialCommsSimulatorTest, PortOpensAgainAfterClose) {
  StartSampler({});
  ASSERT_TRUE(m_port.CloseSerialPort());
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
}

TEST_F(CSerialCommsSimulatorTest, HangUpAfterAnAnswerRaisesPromptly) {
  // With a 10 s timeout a hang-up that went unnoticed would show as a long wait and an empty
  // string, not as an exception.
  StartSampler({"--hangup-after", "1"}, 10000);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  ASSERT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  const auto start = Clock::now();
  // Both calls stand inside the try because the hang-up may come to light in the write or only in
  // the wait.
  try {
    m_port.WriteString("RINSE\r");
    m_port.WaitForIncomingString();
    ADD_FAILURE() << "the hang-up was not noticed";
  } catch (CUserException* pException) {
    EXPECT_TRUE(pException->IsKindOf(RUNTIME_CLASS(CSerialPortException)));
    pException->Delete();
  }
  EXPECT_LT(ElapsedMs(start), 3000) << "well before the deadline of 10 s";
}

TEST_F(CSerialCommsSimulatorTest, SamplerGoneDuringAWaitRaisesPromptly) {
  // A silent simulator keeps the wait going until the kill, since no answer can end it first.
  StartSampler({"--silent"}, 10000);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(200));
    m_sampler.SendSignal(SIGKILL);
  });
  const auto start = Clock::now();
  try {
    m_port.WaitForIncomingString();
    ADD_FAILURE() << "the hang-up was not noticed";
  } catch (CSerialPortException* pException) {
    const std::string strReason = pException->GetReason().GetString();
    EXPECT_NE(strReason.find(m_sampler.GetDevicePath()), std::string::npos) << strReason;
    pException->Delete();
  }
  const long nElapsed = ElapsedMs(start);
  // The time is taken before the join, so waiting for the thread does not count towards it.
  killer.join();
  // The limit is below the thread's 200 ms because its sleep may begin a little before the clock
  // does.
  EXPECT_GE(nElapsed, 150);
  EXPECT_LT(nElapsed, 3000) << "well before the deadline of 10 s";
}

}  // namespace
