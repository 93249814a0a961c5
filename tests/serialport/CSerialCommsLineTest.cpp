// The port over a real pseudo-terminal, with the test playing the device on the master side:
// line settings, exclusive opening, lines in and out, deadlines, over-long lines and hang-ups.
#include "platform/serialport/CSerialComms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/serialport/SerialSession.h"
#include "serialport/ForkedChild.h"
#include "serialport/PortTestSupport.h"
#include "serialport/PtyPeer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Backslashes part the key here and dots part the same three names in the section header that
// WritePort writes. The two have to stay in step, since the tests' port settings are written under
// that section.
constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

// Puts a temporary registry file, a pseudo-terminal and an open port under each test. Members are
// built in the order declared and destroyed in reverse, so the port goes first, while the terminal
// and the registry behind it still exist.
class CSerialCommsLineTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can count on an open
  // port with a timeout of one second unless they set another.
  void SetUp() override {
    ASSERT_FALSE(m_peer.SlavePath().empty());
    WritePort(m_peer.SlavePath());
    m_port.SetTimeout(1000);
    ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  }

  // Replaces the whole file, so settings from an earlier call do not linger. The text of strMore
  // lands in the same section as Port and needs its own line ends. A port that is already open has
  // to be closed and opened again to take up the change.
  void WritePort(const std::string& strDevice, const std::string& strMore = "") {
    std::ofstream file(m_strRegistry, std::ios::trunc);
    file << "[Inlets.InletKernel.Trevora]\nPort = \"" << strDevice << "\"\n" << strMore;
  }

  // The leading colons are needed: inside the class the plain name finds this member first, which
  // would hide the helper that takes the port.
  bool WaitUntilReadable(int nMilliseconds = 2000) { return ::WaitUntilReadable(m_port, nMilliseconds); }

  ScopedTempDir m_folder{"trevora-line"};
  std::string m_strRegistry = m_folder.FilePath("registry.toml");
  // Has to come after the path it publishes and before m_port, so that the variable already points
  // to the temporary registry when the port is constructed.
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_strRegistry};
  CPtyPeer m_peer;
  CSerialComms m_port{kKey, 0};
};

// --- the line ---

struct CLineCase {
  const char* pszName;
  DWORD dwBaud;
  // A code, not a count: in the cases below 0 expects one stop bit, while 1 (one and a half) and 2
  // both expect two.
  int nStopBits;
  std::string strRegistry;  // DataBits and Parity lines
  speed_t nSpeed;
  // Compared with the port's own GetDataBits, because the terminal reports CS8 in every case.
  tcflag_t nSize;
  tcflag_t nParity;  // PARENB and PARODD as they should be
  bool bTwoStopBits;
};

class LineSettingsTest : public CSerialCommsLineTest, public ::testing::WithParamInterface<CLineCase> {
 protected:
  // Deliberately empty: it keeps the inherited SetUp from opening the port, since each case must
  // write its registry and set speed and stop bits before the open.
  void SetUp() override {}
};

TEST_P(LineSettingsTest, PortIsRawWithTheSettingsAsked) {
  const CLineCase& c = GetParam();
  WritePort(m_peer.SlavePath(), c.strRegistry);
  // Speed and stop bits come through calls, data bits and parity through the registry. Both routes
  // have to be complete before the open that applies them.
  ASSERT_TRUE(m_port.SetBaudRate(c.dwBaud));
  ASSERT_TRUE(m_port.SetNumberOfStopBits(c.nStopBits));
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  const struct termios tio = m_peer.LineSettings();
  EXPECT_EQ(cfgetospeed(&tio), c.nSpeed);
  EXPECT_EQ(cfgetispeed(&tio), c.nSpeed);
  // A pseudo-terminal keeps every byte 8 bits without parity whatever it is told, so the
  // character format shows in what the port took, not in the pty's settings.
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // PARENB alone gives 'E', PARENB with PARODD gives 'O', and neither gives 'N'. PARODD is looked
  // at only when parity is on at all.
  EXPECT_EQ(m_port.GetParity(), c.nParity == 0 ? 'N' : ((c.nParity & PARODD) != 0 ? 'O' : 'E'));
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.bTwoStopBits);
  // CLOCAL makes the line ignore modem control signals and CREAD turns the receiver on. Comparing
  // against the full mask demands both, where a plain test for non-zero would pass with one.
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // Any of these would break a raw line: ICANON holds input back until a line is complete, ECHO
  // sends the device its own answers, and ISIG turns certain bytes into signals.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0U);
  // ICRNL would turn the '\r' that ends an answer into '\n', IXON would swallow the flow control
  // bytes, and ISTRIP would clear the top bit.
  EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT), 0U);
  EXPECT_EQ(tio.c_oflag & OPOST, 0U);
  // A read that waits returns with the first characters, or with none after a tenth of a
  // second (the port's wait reads that way); a non-blocking read never waits.
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 1);
  EXPECT_EQ(m_port.GetDataBits(), c.nSize == CS8 ? 8 : (c.nSize == CS7 ? 7 : (c.nSize == CS6 ? 6 : 5)));
}

// The first case gives no registry lines, so it also pins the defaults of 8 data bits and no
// parity. Parity is spelled both as a letter and as a word across the cases. Each name becomes
// part of a test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSettingsTest,
    ::testing::Values(
        CLineCase{"Sampler9600N81", 9600, 0, "", B9600, CS8, 0, false},
        CLineCase{"Even7", 19200, 0, "DataBits = 7\nParity = \"E\"\n", B19200, CS7, PARENB, false},
        CLineCase{"OddWordTwoStop", 2400, 2, "DataBits = 6\nParity = \"odd\"\n", B2400, CS6, PARENB | PARODD, true},
        CLineCase{"OneAndAHalfIsTwo", 115200, 1, "DataBits = 5\nParity = \"none\"\n", B115200, CS5, 0, true},
        CLineCase{"EvenWord", 1200, 0, "Parity = \"even\"\n", B1200, CS8, PARENB, false}),
    [](const ::testing::TestParamInfo<CLineCase>& param) { return std::string(param.param.pszName); });

TEST_F(CSerialCommsLineTest, WritesTheCharactersUnchangedAndAddsNothing) {
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  EXPECT_EQ(m_peer.Receive(5, 2000), "HOME\r");
  // The count limits the write: 3 sends "POS", 99 is cut to the two characters of "AB", and -1
  // sends nothing but still succeeds. With the single '\n' that makes 3 + 2 + 0 + 1 = 6
  // characters.
  ASSERT_TRUE(m_port.WriteString("POS=12\r", 3));
  ASSERT_TRUE(m_port.WriteString("AB", 99));
  ASSERT_TRUE(m_port.WriteString("ignored", -1));
  ASSERT_TRUE(m_port.WriteChar('\n'));
  EXPECT_EQ(m_peer.Receive(6, 2000), "POSAB\n");
  // A short wait for one more byte is what shows that no line end or terminating zero was added.
  EXPECT_EQ(m_peer.Receive(1, 100), "") << "nothing more was sent";
}

TEST_F(CSerialCommsLineTest, EveryByteValuePassesBothWays) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
  }
  // The length is given explicitly because the first byte is zero, and a string measured by its
  // terminator would come out empty.
  ASSERT_TRUE(m_port.WriteString(CString(bytes.data(), 256)));
  EXPECT_EQ(m_peer.Receive(256, 2000), bytes);

  ASSERT_TRUE(m_peer.Send(bytes));
  std::string received;
  const auto start = Clock::now();
  // ReadString may return only part of the data, so the pieces are joined until the size is right
  // or three seconds pass. ReadChar would not do here, as its 0 for "nothing waits" looks the same
  // as a received zero byte.
  while (received.size() < bytes.size() && ElapsedMs(start) < 3000) {
    WaitUntilReadable(100);
    received += m_port.ReadString().Str();
  }
  EXPECT_EQ(received, bytes);
}

TEST_F(CSerialCommsLineTest, LargeWriteArrivesWhole) {
  std::string text;
  // Numbered lines make the text differ along its length, so a lost, repeated or swapped piece
  // changes the result.
  for (int i = 0; text.size() < 200000; ++i) {
    text += "line " + std::to_string(i) + "\r";
  }
  std::string received;
  // The device must read while the port writes: the text is more than the terminal holds, and
  // without a reader the write could not finish. The thread uses text and received by reference,
  // so received is looked at only after the join.
  std::thread reader([&] { received = m_peer.Receive(text.size(), 20000); });
  m_port.SetTimeout(15000);
  EXPECT_TRUE(m_port.WriteString(CString(std::string_view(text))));
  reader.join();
  EXPECT_EQ(received.size(), text.size());
  // Compared as a plain condition, so a mismatch does not print two strings of 200,000 characters.
  EXPECT_TRUE(received == text);
}

TEST_F(CSerialCommsLineTest, WriteThatCannotFinishRaisesAtTheDeadline) {
  m_port.SetTimeout(300);
  const std::string text(4 * 1024 * 1024, 'W');  // far more than the pty holds; nobody reads
  const auto start = Clock::now();
  try {
    m_port.WriteString(CString(std::string_view(text)));
    ADD_FAILURE() << "the write should have raised";
  } catch (CSerialPortException* pException) {
    const long nElapsed = ElapsedMs(start);
    // The lower bound leaves one millisecond for rounding; the upper one allows for scheduling on
    // a busy machine.
    EXPECT_GE(nElapsed, 299);
    EXPECT_LE(nElapsed, 300 + kMarginMs);
    const std::string strReason = pException->GetReason().GetString();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // reason begins with the device path.
    EXPECT_EQ(strReason.rfind(m_peer.SlavePath() + ": could not send ", 0), 0U) << strReason;
    pException->Delete();
  }
}

// --- reading ---

TEST_F(CSerialCommsLineTest, ReadCharGivesZeroAtOnceWhenNothingWaits) {
  // The long timeout makes the point: if ReadChar waited for it, the call would take five seconds
  // instead of under half a second.
  m_port.SetTimeout(5000);
  const auto start = Clock::now();
  EXPECT_EQ(m_port.ReadChar(), 0);
  EXPECT_LT(ElapsedMs(start), 500);
  ASSERT_TRUE(m_peer.Send("OK"));
  ASSERT_TRUE(WaitUntilReadable());
  EXPECT_EQ(m_port.ReadChar(), 'O');
  EXPECT_EQ(m_port.ReadChar(), 'K');
  EXPECT_EQ(m_port.ReadChar(), 0);
}

TEST_F(CSerialCommsLineTest, StaleInputIsDrainedByReadChar) {
  ASSERT_TRUE(m_peer.Send("OK:\rOK:\rLATE"));
  ASSERT_TRUE(WaitUntilReadable());
  // WaitUntilReadable may be satisfied by the first byte, so the pause lets the rest arrive before
  // the count begins.
  std::this_thread::sleep_for(milliseconds(50));
  int nDrained = 0;
  // The cap of 10,000 ends the loop even if ReadChar never returned 0.
  while (m_port.ReadChar() != 0 && nDrained < 10000) {
    ++nDrained;
  }
  // Two times "OK:\r" is 8 characters and "LATE" is 4 more, so line ends count as well.
  EXPECT_EQ(nDrained, 12);
  ASSERT_TRUE(m_peer.Send("FRESH\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "FRESH");
}

TEST_F(CSerialCommsLineTest, DiscardReceivedDropsWhatIsHeldAndWaitingUpToItsLimit) {
  // Held in the port (after a line was taken) and still waiting on the line, both go.
  ASSERT_TRUE(m_peer.Send("ONE\rTWO\rTH"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "ONE");
  ASSERT_TRUE(m_peer.Send("REE\rFOUR\r"));
  std::this_thread::sleep_for(milliseconds(50));
  m_port.DiscardReceived(10000);
  EXPECT_EQ(m_port.GetBufferedCount(), 0);
  EXPECT_EQ(m_port.ReadChar(), 0);
  // At the limit it stops, and what is beyond stays, a part of a line included.
  ASSERT_TRUE(m_peer.Send("AB\rCD"));
  ASSERT_TRUE(WaitUntilReadable());
  std::this_thread::sleep_for(milliseconds(50));
  // Two characters, "AB", are dropped and "\rCD" stays. Once "E\r" arrives the input reads
  // "\rCDE\r", which gives an empty line first and then "CDE".
  m_port.DiscardReceived(2);
  ASSERT_TRUE(m_peer.Send("E\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "");
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "CDE");
  // A limit of 0 is accepted and does not disturb the line that follows.
  m_port.DiscardReceived(0);
  ASSERT_TRUE(m_peer.Send("NEXT\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "NEXT");
}

// One exchange, with and without a traffic monitor (which takes the path of the three calls so
// that its events stay live): what waited before goes, the command goes out whole, the next
// line comes back; no answer, an empty line and a closed port are FALSE.
class ExchangeLineTest : public CSerialCommsLineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CSerialCommsLineTest::SetUp();
    if (GetParam()) {
      // The monitor is not tied to one port, and its callback holds a pointer to this fixture. It
      // is set after the port has been opened, so m_events records the exchanges.
      SetSerialTrafficMonitor([this](const CSerialTrafficEvent& event) { m_events.push_back(event.eKind); });
    }
  }
  // Clears the monitor in both variants, because a callback left behind would point to a destroyed
  // fixture.
  void TearDown() override { SetSerialTrafficMonitor(SerialTrafficMonitor()); }

  // The device answers strAnswer once the command has come whole.
  std::thread Answer(const std::string& strCommand, const std::string& strAnswer) {
    // The strings are captured by value because the thread outlives the arguments of this call.
    return std::thread([this, strCommand, strAnswer] {
      m_strSeen = m_peer.Receive(strCommand.size(), 2000);
      m_peer.Send(strAnswer);
    });
  }

  std::vector<ESerialTraffic> m_events;
  // Written by the device thread, so it may be read only after that thread has been joined.
  std::string m_strSeen;
};

TEST_P(ExchangeLineTest, DrainsWritesAndTakesTheNextLine) {
  // Two whole lines and an unfinished one: if any of it survived the drain, the exchange would
  // return "STALE" or an answer with "HALF" in front of it.
  ASSERT_TRUE(m_peer.Send("STALE\rOK:\rHALF"));
  std::this_thread::sleep_for(milliseconds(50));
  // The device thread has to be running before the exchange, which blocks this thread until the
  // answer comes.
  std::thread device = Answer("POS=12\r", "OK:\r");
  CString strLine;
  EXPECT_TRUE(m_port.ExchangeLine("POS=12\r", strLine, 10000));
  device.join();
  EXPECT_EQ(m_strSeen, "POS=12\r");
  EXPECT_EQ(std::string(strLine), "OK:");

  // Without a drain, what waits is the answer.
  ASSERT_TRUE(m_peer.Send("EARLY\r"));
  ASSERT_TRUE(WaitUntilReadable());
  // With a drain limit of 0 the line already waiting is taken as the answer, yet the command is
  // still sent, as the next receive shows.
  EXPECT_TRUE(m_port.ExchangeLine("HOME\r", strLine, 0));
  EXPECT_EQ(std::string(strLine), "EARLY");
  EXPECT_EQ(m_peer.Receive(5, 2000), "HOME\r");
  if (GetParam()) {
    // Two exchanges give one Written and one Received each, in that order. The stale input dropped
    // by the first one leaves no event of its own.
    EXPECT_EQ(m_events, (std::vector{ESerialTraffic::Written, ESerialTraffic::Received, ESerialTraffic::Written,
                                     ESerialTraffic::Received}));
  }
}

TEST_P(ExchangeLineTest, NoLineAnEmptyLineOrAClosedPortIsFalse) {
  m_port.SetTimeout(100);
  m_port.DiscardReceived(10000);
  CString strLine;
  EXPECT_FALSE(m_port.ExchangeLine("HOME\r", strLine, 10000));
  EXPECT_EQ(m_peer.Receive(5, 2000), "HOME\r");
  std::thread device = Answer("HOME\r", "\r");
  // An empty line counts as no answer: the device did respond, but with nothing before the '\r',
  // so the result is the same as for silence.
  EXPECT_FALSE(m_port.ExchangeLine("HOME\r", strLine, 10000));
  device.join();
  EXPECT_TRUE(strLine.IsEmpty());

  ASSERT_TRUE(m_port.CloseSerialPort());
  EXPECT_FALSE(m_port.ExchangeLine("HOME\r", strLine, 10000));
  EXPECT_NE(std::string(m_port.GetLastFailure()).find("not open"), std::string::npos)
      << m_port.GetLastFailure().GetString();
}

INSTANTIATE_TEST_SUITE_P(Monitor, ExchangeLineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Monitored") : std::string("Plain");
                         });

TEST_F(CSerialCommsLineTest, InputFromBeforeTheOpenIsDropped) {
  ASSERT_TRUE(m_port.CloseSerialPort());
  ASSERT_TRUE(m_peer.Send("OLD ANSWER\r"));
  // The old answer must already be waiting on the line when the port opens, otherwise it would
  // count as new input.
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  ASSERT_TRUE(m_peer.Send("NEW\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "NEW");
}

TEST_F(CSerialCommsLineTest, AnswerLineComesWithoutItsEnd) {
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  ASSERT_EQ(m_peer.Receive(5, 2000), "HOME\r");
  ASSERT_TRUE(m_peer.Send("OK:\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
}

TEST_F(CSerialCommsLineTest, CharactersAfterTheEndWaitForTheNextCall) {
  ASSERT_TRUE(m_peer.Send("ONE\rTWO\rTH"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "ONE");
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "TWO");
  // Single characters and whole lines come from the same held input, so the unfinished "TH" can be
  // taken character by character after the two lines.
  EXPECT_EQ(m_port.ReadChar(), 'T');
  EXPECT_EQ(m_port.WaitForIncomingChar(), 'H');
  EXPECT_EQ(m_port.ReadChar(), 0);
}

TEST_F(CSerialCommsLineTest, LineInPiecesWithGapsIsJoined) {
  m_port.SetTimeout(3000);
  std::thread device([&] {
    // The gaps of 120 ms are longer than the tenth of a second after which a read returns
    // empty-handed, so the wait has to keep its partial line across several empty reads. The last
    // piece is sent about 360 ms in, well within the timeout.
    for (const char* piece : {"PO", "S=", "1", "2\r"}) {
      m_peer.Send(piece);
      std::this_thread::sleep_for(milliseconds(120));
    }
  });
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "POS=12");
  device.join();
}

TEST_F(CSerialCommsLineTest, OtherEndOfDataCharacter) {
  m_port.SetEndOfDataChar('\n');
  ASSERT_TRUE(m_peer.Send("a\rb\nc\n"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "a\rb");
  // The end character counts when a line is taken, not when its bytes arrive. The "c\n" left over
  // stops being a complete line after the change and joins the next input as "c\nd".
  m_port.SetEndOfDataChar('\r');
  ASSERT_TRUE(m_peer.Send("d\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "c\nd");
}

TEST_F(CSerialCommsLineTest, SilentDeviceTimesOutOnTime) {
  m_port.SetTimeout(700);
  const auto start = Clock::now();
  // An empty string is how a timeout shows; unlike a write that misses its deadline, a wait for
  // input does not raise.
  EXPECT_TRUE(m_port.WaitForIncomingString().IsEmpty());
  const long nElapsed = ElapsedMs(start);
  EXPECT_GE(nElapsed, 699);
  EXPECT_LE(nElapsed, 700 + kMarginMs);

  const auto again = Clock::now();
  EXPECT_EQ(m_port.WaitForIncomingChar(), 0);
  EXPECT_GE(ElapsedMs(again), 699);
}

TEST_F(CSerialCommsLineTest, DribblingDeviceTimesOutOnOneDeadline) {
  m_port.SetTimeout(700);
  std::atomic<bool> bStop{false};
  std::thread device([&] {
    // Far longer than the deadline and its margin: a wait per character would never end.
    for (int i = 0; i < 400 && !bStop; ++i) {
      m_peer.Send("X");
      std::this_thread::sleep_for(milliseconds(10));
    }
  });
  const auto start = Clock::now();
  const CString strLine = m_port.WaitForIncomingString();
  const long nElapsed = ElapsedMs(start);
  bStop = true;
  device.join();
  // Many characters arrived, but no line end, so the timed-out wait returns nothing rather than a
  // partial line.
  EXPECT_TRUE(strLine.IsEmpty());
  EXPECT_GE(nElapsed, 699);
  EXPECT_LE(nElapsed, 700 + kMarginMs);
}

TEST_F(CSerialCommsLineTest, OverLongLineIsCut) {
  m_port.SetTimeout(5000);
  // Sent from a thread, since the port has to read while the device is still sending if the
  // terminal cannot hold it all.
  std::thread device([&] { m_peer.Send(std::string(10000, 'A') + "\rNEXT\r"); });
  const CString strLine = m_port.WaitForIncomingString();
  EXPECT_LE(static_cast<size_t>(m_port.GetBufferedCount()), kBufferBound);
  // The line is cut to its first kMaxLineLength characters and the rest is dropped up to the '\r',
  // so the next wait starts cleanly at "NEXT".
  EXPECT_EQ(strLine.Str(), std::string(CSerialComms::kMaxLineLength, 'A'));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "NEXT");
  device.join();
}

TEST_F(CSerialCommsLineTest, LineThatNeverEndsReturnsEmptyAndStaysBounded) {
  m_port.SetTimeout(700);
  std::atomic<bool> bStop{false};
  std::thread device([&] {
    const std::string chunk(1024, 'B');
    while (!bStop) {
      m_peer.Send(chunk);
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  const auto start = Clock::now();
  const CString strLine = m_port.WaitForIncomingString();
  const long nElapsed = ElapsedMs(start);
  EXPECT_TRUE(strLine.IsEmpty());
  EXPECT_GE(nElapsed, 699);
  EXPECT_LE(nElapsed, 700 + kMarginMs);
  EXPECT_LE(static_cast<size_t>(m_port.GetBufferedCount()), kBufferBound);
  // A second wait on the same endless line: still bounded.
  EXPECT_TRUE(m_port.WaitForIncomingString().IsEmpty());
  EXPECT_LE(static_cast<size_t>(m_port.GetBufferedCount()), kBufferBound);
  bStop = true;
  // The device thread must be finished before the line end is sent, or another chunk of 'B' could
  // slip in behind it and spoil the "OK:" line.
  device.join();

  // When the line ends at last, what was kept of it comes as one line, then the next line.
  m_port.SetTimeout(3000);
  ASSERT_TRUE(m_peer.Send("\rOK:\r"));
  EXPECT_EQ(m_port.WaitForIncomingString().Str(), std::string(CSerialComms::kMaxLineLength, 'B'));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
}

// --- signals while the port waits ---

std::atomic<int> g_nSignals{0};
void CountSignal(int) { g_nSignals.fetch_add(1); }

struct CSignalCase {
  const char* pszName;
  int nFlags;  // of the handler: a restarting one has the read begun again, any other ends it
};

class SignalDuringWaitTest : public CSerialCommsLineTest, public ::testing::WithParamInterface<CSignalCase> {
 protected:
  void SetUp() override {
    CSerialCommsLineTest::SetUp();
    struct sigaction action {};
    action.sa_handler = CountSignal;
    action.sa_flags = GetParam().nFlags;
    sigemptyset(&action.sa_mask);
    // Keeps the earlier handler in m_previous so that TearDown can put it back for the tests that
    // follow.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &m_previous), 0);
    g_nSignals = 0;
  }
  void TearDown() override { ::sigaction(SIGUSR1, &m_previous, nullptr); }

  struct sigaction m_previous {};
};

TEST_P(SignalDuringWaitTest, NeitherEndsTheWaitEarlyNorStretchesItPastATenthOfASecondEach) {
  m_port.SetTimeout(700);
  // Taken here, on the thread that will wait; inside the lambda the same call would name the
  // sender.
  const pthread_t waiter = ::pthread_self();
  std::thread sender([&] {
    // At 50 ms and at 400 ms into the wait.
    std::this_thread::sleep_for(milliseconds(50));
    ::pthread_kill(waiter, SIGUSR1);
    std::this_thread::sleep_for(milliseconds(350));
    ::pthread_kill(waiter, SIGUSR1);
  });
  const auto start = Clock::now();
  EXPECT_TRUE(m_port.WaitForIncomingString().IsEmpty());
  const long nElapsed = ElapsedMs(start);
  sender.join();
  // Both signals were handled, so the timing below really covers an interrupted wait.
  EXPECT_EQ(g_nSignals.load(), 2);
  EXPECT_GE(nElapsed, 699);
  // Each signal may cost up to one more read of a tenth of a second, hence 2 * 100 ms on top of
  // the 700 ms deadline.
  EXPECT_LE(nElapsed, 700 + 2 * 100 + kMarginMs);

  // An answer that comes after a signal is the wait's answer.
  m_port.SetTimeout(5000);
  std::thread device([&] {
    std::this_thread::sleep_for(milliseconds(50));
    ::pthread_kill(waiter, SIGUSR1);
    std::this_thread::sleep_for(milliseconds(100));
    m_peer.Send("OK:\r");
  });
  const auto answered = Clock::now();
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");
  EXPECT_LT(ElapsedMs(answered), 3000);
  device.join();
  // The counter was not reset in between, so this is the third signal of the test.
  EXPECT_EQ(g_nSignals.load(), 3);
}

// With SA_RESTART the system may resume an interrupted read by itself; without it the read fails
// with EINTR and the port has to go on waiting. The result must be the same for both.
INSTANTIATE_TEST_SUITE_P(Handlers, SignalDuringWaitTest,
                         ::testing::Values(CSignalCase{"Restarting", SA_RESTART}, CSignalCase{"Interrupting", 0}),
                         [](const ::testing::TestParamInfo<CSignalCase>& param) {
                           return std::string(param.param.pszName);
                         });

// --- descriptors ---

int OpenDescriptorCount() {
  int nCount = 0;
  // The listing itself holds a descriptor open and is counted too. That adds the same amount to
  // each count, so comparing two counts still works.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++nCount;
  }
  return nCount;
}

TEST_F(CSerialCommsLineTest, OpensAndClosesLeaveNoDescriptorBehind) {
  ASSERT_TRUE(m_port.CloseSerialPort());
  const int nBefore = OpenDescriptorCount();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
    EXPECT_GT(OpenDescriptorCount(), nBefore);
    ASSERT_TRUE(m_port.CloseSerialPort());
    EXPECT_EQ(OpenDescriptorCount(), nBefore) << "after close " << i + 1;
  }
  {
    // The inner block ends while the port is still open, so its destructor has to give the
    // descriptor back.
    CSerialComms other{kKey, 0};
    ASSERT_TRUE(other.OpenSerialPort()) << other.GetLastFailure().GetString();
  }
  EXPECT_EQ(OpenDescriptorCount(), nBefore) << "after a port destroyed open";
}

// --- the device goes away ---

struct CHangUpCase {
  const char* pszName;
  std::function<void(CSerialComms&)> operation;
};

class HangUpTest : public CSerialCommsLineTest, public ::testing::WithParamInterface<CHangUpCase> {};

TEST_P(HangUpTest, RaisesPromptlyAndNeverSpins) {
  // Far beyond the three seconds allowed below, so a wait that merely ran into its deadline cannot
  // pass for one that noticed the hang-up.
  m_port.SetTimeout(10000);
  std::thread device([&] {
    std::this_thread::sleep_for(milliseconds(200));
    m_peer.HangUp();
  });
  // Taken before the exception exists; the same count after Delete shows that raising and catching
  // left no exception object behind.
  const long nLive = AfxGetLiveExceptionCount();
  const auto start = Clock::now();
  bool bRaised = false;
  try {
    // Operations that do not wait see the hang-up once it has happened.
    while (ElapsedMs(start) < 8000 && !bRaised) {
      GetParam().operation(m_port);
      std::this_thread::sleep_for(milliseconds(5));
    }
  } catch (CUserException* pException) {
    bRaised = true;
    // The handler catches the base class, so the exact kind is confirmed before the cast that
    // reads the reason.
    ASSERT_TRUE(pException->IsKindOf(RUNTIME_CLASS(CSerialPortException)));
    const std::string strReason = static_cast<CSerialPortException*>(pException)->GetReason().GetString();
    EXPECT_EQ(strReason.rfind(m_peer.SlavePath() + ": ", 0), 0U) << strReason;
    pException->Delete();
  }
  device.join();
  EXPECT_TRUE(bRaised);
  EXPECT_LT(ElapsedMs(start), 3000) << "well before the deadline of 10 s";
  EXPECT_EQ(AfxGetLiveExceptionCount(), nLive);
  // Closing still has to succeed when the device is already gone.
  EXPECT_TRUE(m_port.CloseSerialPort());
}

// The two waits are normally blocked when the hang-up comes, while the other three return at once
// and meet it on a later turn of the loop.
INSTANTIATE_TEST_SUITE_P(
    Operations, HangUpTest,
    ::testing::Values(CHangUpCase{"WaitForIncomingString", [](CSerialComms& port) { port.WaitForIncomingString(); }},
                      CHangUpCase{"WaitForIncomingChar", [](CSerialComms& port) { port.WaitForIncomingChar(); }},
                      CHangUpCase{"ReadChar", [](CSerialComms& port) { port.ReadChar(); }},
                      CHangUpCase{"ReadString", [](CSerialComms& port) { port.ReadString(); }},
                      CHangUpCase{"WriteString", [](CSerialComms& port) { port.WriteString("HOME\r"); }}),
    [](const ::testing::TestParamInfo<CHangUpCase>& param) { return std::string(param.param.pszName); });

TEST_F(CSerialCommsLineTest, HangUpReasonSaysWhatHappened) {
  m_peer.HangUp();
  try {
    m_port.WaitForIncomingString();
    ADD_FAILURE() << "should have raised";
  } catch (CSerialPortException* pException) {
    EXPECT_NE(std::string(pException->GetReason()).find("hung up"), std::string::npos)
        << pException->GetReason().GetString();
    pException->Delete();
  }
}

// --- one opener at a time ---

TEST_F(CSerialCommsLineTest, SecondObjectIsRefusedAndStealsNothing) {
  CSerialComms other(kKey, 0);
  // Both objects share a key and so a device. The refusal holds even within one process, and the
  // reason names this process as the holder.
  EXPECT_FALSE(other.OpenSerialPort());
  EXPECT_EQ(std::string(other.GetLastFailure()).rfind(
                m_peer.SlavePath() + ": in use by this process (" + std::to_string(::getpid()), 0),
            0U)
      << other.GetLastFailure().GetString();
  // Sent after the refused attempt, so its arrival at the first port shows that the attempt
  // neither closed nor took over the line.
  ASSERT_TRUE(m_peer.Send("OK:\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "OK:");

  ASSERT_TRUE(m_port.CloseSerialPort());
  ASSERT_TRUE(other.OpenSerialPort()) << "a closed port is free again: " << other.GetLastFailure().GetString();
  ASSERT_TRUE(m_peer.Send("AGAIN\r"));
  EXPECT_EQ(std::string(other.WaitForIncomingString()), "AGAIN");
}

TEST_F(CSerialCommsLineTest, SecondProcessIsRefused) {
  CForkedChildOutcome child;
  // A fatal assertion inside the helper returns only from the helper; this wrapper stops the test
  // as well, before child is read.
  ASSERT_NO_FATAL_FAILURE(OpenFromAnotherProcess(kKey, child));
  EXPECT_TRUE(child.bExited && child.nExitCode == 0) << "the second process opened the port";
  // The process number is this one's, since the report from the child has to name the parent as
  // the holder.
  EXPECT_EQ(child.strReport.rfind(m_peer.SlavePath() + ": in use by process " + std::to_string(::getpid()) + " (", 0),
            0U)
      << child.strReport;
  ASSERT_TRUE(m_peer.Send("MINE\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "MINE");
}

// A holder that dies without closing the port (SIGKILL, the second Ctrl-C that ends trevora at
// once) leaves nothing that keeps the next opener out: the pseudo-terminal, which its far end
// keeps alive, carries no exclusive flag of it (that flag would outlive the holder and refuse
// every opener but root), and the lock file and flock went with the process.
TEST_F(CSerialCommsLineTest, AHolderThatDiesWithoutClosingLeavesThePseudoTerminalFreeForTheNext) {
  // The parent lets go first, so that the child can become the holder.
  ASSERT_TRUE(m_port.CloseSerialPort());
  CForkedChildOutcome child;
  ASSERT_NO_FATAL_FAILURE(RunInForkedChild(
      [](std::string& strReport) {
        CSerialComms port{kKey, 0};
        if (!port.OpenSerialPort()) {
          strReport = port.GetLastFailure().Str();
          return 1;
        }
        ::_exit(0);  // without closing, as a killed process ends
      },
      child));
  ASSERT_TRUE(child.bExited && child.nExitCode == 0) << child.strReport;
  // Starts at a value that is neither set nor clear, so the check for 0 passes only if the call
  // filled it in.
  int nExclusive = -1;
  // The exclusive flag belongs to the terminal and not to one descriptor, so it can be asked for
  // through the peer's own descriptor of the slave side.
  ASSERT_EQ(::ioctl(m_peer.SlaveFd(), TIOCGEXCL, &nExclusive), 0);
  EXPECT_EQ(nExclusive, 0);
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  ASSERT_TRUE(m_peer.Send("MINE\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "MINE");
}

TEST_F(CSerialCommsLineTest, NextOpenReadsTheRegistryAgain) {
  CPtyPeer second;
  ASSERT_TRUE(m_port.CloseSerialPort());
  ASSERT_TRUE(m_port.CloseSerialPort()) << "closing a closed port is done already";
  // Written while the port is closed: both the new device and the 7 data bits take effect at the
  // next open.
  WritePort(second.SlavePath(), "DataBits = 7\n");
  ASSERT_TRUE(m_port.OpenSerialPort()) << m_port.GetLastFailure().GetString();
  EXPECT_EQ(std::string(m_port.GetPortName()), second.SlavePath());
  EXPECT_EQ(m_port.GetDataBits(), 7);
  ASSERT_TRUE(m_port.WriteString("HOME\r"));
  EXPECT_EQ(second.Receive(5, 2000), "HOME\r");
  // Nothing reached the first device, so the port has really moved and not merely changed its
  // reported name.
  EXPECT_EQ(m_peer.Receive(1, 100), "");
}

TEST_F(CSerialCommsLineTest, OpenOnAnOpenPortKeepsIt) {
  // Opening again succeeds without a new setup, and the line keeps working afterwards.
  EXPECT_TRUE(m_port.OpenSerialPort());
  ASSERT_TRUE(m_peer.Send("STILL\r"));
  EXPECT_EQ(std::string(m_port.WaitForIncomingString()), "STILL");
}

TEST_F(CSerialCommsLineTest, ClosedPortDoesNothing) {
  ASSERT_TRUE(m_port.CloseSerialPort());
  EXPECT_FALSE(m_port.IsPortOpen());
  const auto start = Clock::now();
  EXPECT_EQ(m_port.ReadChar(), 0);
  EXPECT_EQ(m_port.WaitForIncomingChar(), 0);
  EXPECT_TRUE(m_port.WaitForIncomingString().IsEmpty());
  EXPECT_TRUE(m_port.ReadString().IsEmpty());
  EXPECT_FALSE(m_port.WriteString("HOME\r"));
  EXPECT_FALSE(m_port.WriteChar('x'));
  // The timeout is still the one second from SetUp, so even a single call that waited for it would
  // break this limit.
  EXPECT_LT(ElapsedMs(start), 500);
  EXPECT_EQ(m_peer.Receive(1, 100), "");
}

}  // namespace
