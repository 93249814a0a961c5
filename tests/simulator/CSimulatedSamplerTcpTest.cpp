// The simulated sampler's loopback TCP port: the same sampler, faults and transcript as its
// pty, one client at a time, and the hang-up faults closing the client's connection.

#include "simulator/CSimulatedSampler.h"

#include "support/PtyClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAnswerMs = 5000;  // an answer that is due must come within this
constexpr int kQuietMs = 250;    // a line that must stay silent is watched this long

// Gives each test a running sampler without faults and one TCP client already connected to it.
class SimulatedSamplerTcpTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin(CSimulatorFaults()); }

  // The options are complete before the sampler is made from them, and the port is known only
  // after Start. A failed ASSERT here returns from Begin alone, but as SetUp calls it, the test
  // body is then not run.
  void Begin(const CSimulatorFaults& faults) {
    CSimulatorOptions options;
    options.m_Faults = faults;
    // 0 asks for a port chosen at the start, which GetTcpPort then tells, so tests running side by
    // side do not collide.
    options.m_nTcpPort = 0;
    m_pSampler = std::make_unique<CSimulatedSampler>(options);
    std::string sError;
    ASSERT_TRUE(m_pSampler->Start(&sError)) << sError;
    ASSERT_GT(m_pSampler->GetTcpPort(), 0);
    ASSERT_TRUE(m_Tcp.ConnectTcp(m_pSampler->GetTcpPort(), &sError)) << sError;
  }

  std::unique_ptr<CSimulatedSampler> m_pSampler;
  // Declared after the sampler and so destroyed before it: the client goes first.
  PtyClient m_Tcp;
};

// Each Exchange waits for its answer before the next command goes out on the other line, which
// fixes the order of the shared transcript.
TEST_F(SimulatedSamplerTcpTest, TheClientAndThePtyShareOneSamplerAndOneTranscript) {
  EXPECT_EQ(m_Tcp.Exchange("TRAY=60\r"), "OK:\r");
  PtyClient pty;
  ASSERT_TRUE(pty.Open(m_pSampler->GetDevicePath()));
  EXPECT_EQ(pty.Exchange("POS=119\r"), "OK:\r") << "the tray given over TCP holds for the pty";
  EXPECT_EQ(m_Tcp.Exchange("SET AUX=1\r"), "OK:\r");
  const CSamplerState state = m_pSampler->GetState();
  EXPECT_EQ(state.m_nTrayCapacity, 60);
  EXPECT_EQ(state.m_nPosition, 119);
  EXPECT_TRUE(state.m_bAux1On);
  // Received lines are kept without their CR, while the transcript entries below keep it.
  EXPECT_EQ(m_pSampler->GetReceivedLines(), (std::vector<std::string>{"TRAY=60", "POS=119", "SET AUX=1"}));
  std::vector<std::string> vecEntries;
  for (const CTranscriptEntry& entry : m_pSampler->GetTranscript())
    vecEntries.push_back(entry.m_sDirection + " " + entry.m_sText);
  EXPECT_EQ(vecEntries, (std::vector<std::string>{"rx TRAY=60\r", "tx OK:\r", "rx POS=119\r", "tx OK:\r",
                                                  "rx SET AUX=1\r", "tx OK:\r"}));
}

// One fault and its effect on the line. A function sets the fault, so that a case changes only the
// fields it needs and leaves the others at their defaults.
struct CTcpFaultCase {
  const char* m_pszName;
  std::function<void(CSimulatorFaults&)> m_fnSet;
  std::string m_sExpected;  // everything that comes back for "RINSE\r"
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CTcpFaultCase& c, std::ostream* pStream) { *pStream << c.m_pszName; }

// A class of its own for the parameterized tests, as the plain TEST_F tests on the base take no
// parameter.
class SimulatedSamplerTcpFaultTest : public SimulatedSamplerTcpTest,
                                     public ::testing::WithParamInterface<CTcpFaultCase> {};

TEST_P(SimulatedSamplerTcpFaultTest, ShapesTheAnswerAsOnThePty) {
  CSimulatorFaults faults;
  GetParam().m_fnSet(faults);
  // The faults are changed while the sampler runs and the client is connected; they must hold for
  // the next command without a new connection.
  ASSERT_TRUE(m_pSampler->SetFaults(faults));
  ASSERT_TRUE(m_Tcp.Write("RINSE\r"));
  // Waits for as many bytes as are expected, then listens a little longer for bytes that should
  // not come. For the silent case the expected size is 0, so the second read alone does the
  // checking.
  std::string sGot = m_Tcp.ReadBytes(GetParam().m_sExpected.size(), kAnswerMs);
  sGot += m_Tcp.ReadFor(100);
  EXPECT_EQ(sGot, GetParam().m_sExpected);
  // Tells a sampler that heard the command and kept silent from one that never got it.
  EXPECT_TRUE(m_pSampler->WaitForReceivedLines(1, kAnswerMs));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedSamplerTcpFaultTest,
    ::testing::Values(CTcpFaultCase{"Healthy", [](CSimulatorFaults&) {}, "OK:\r"},
                      CTcpFaultCase{"LowerCase", [](CSimulatorFaults& f) { f.m_bLowerCase = true; }, "ok:\r"},
                      CTcpFaultCase{"Refuse", [](CSimulatorFaults& f) { f.m_sRefusePrefix = "RIN"; }, "NO:\r"},
                      CTcpFaultCase{"Echo", [](CSimulatorFaults& f) { f.m_bEcho = true; }, "RINSE\rOK:\r"},
                      CTcpFaultCase{"NumberReplies", [](CSimulatorFaults& f) { f.m_bNumberReplies = true; }, "OK:1\r"},
                      CTcpFaultCase{"Stale",
                                    [](CSimulatorFaults& f) {
                                      // The late text follows the answer after 10 ms, so the read
                                      // above waits for 9 bytes: 4 of the answer and 5 of this.
                                      f.m_sStaleText = "LATE\r";
                                      f.m_nStaleDelayMs = 10;
                                    },
                                    "OK:\rLATE\r"},
                      CTcpFaultCase{"Silent", [](CSimulatorFaults& f) { f.m_bSilent = true; }, ""}),
    [](const ::testing::TestParamInfo<CTcpFaultCase>& paramInfo) { return std::string(paramInfo.param.m_pszName); });

// The first exchange makes sure that the first client is being served before the second connects.
// Connecting and writing succeed for the second all the same; its command is kept and answered
// once the first closes, without being sent again.
TEST_F(SimulatedSamplerTcpTest, ASecondClientWaitsUntilTheFirstLeaves) {
  EXPECT_EQ(m_Tcp.Exchange("HOME\r"), "OK:\r");
  PtyClient second;
  ASSERT_TRUE(second.ConnectTcp(m_pSampler->GetTcpPort()));
  ASSERT_TRUE(second.Write("UP\r"));
  EXPECT_EQ(second.ReadFor(kQuietMs), "") << "served while the first client still is";
  m_Tcp.Close();
  EXPECT_EQ(second.ReadUntil("\r", kAnswerMs), "OK:\r");
  EXPECT_EQ(m_pSampler->GetReceivedLines(), (std::vector<std::string>{"HOME", "UP"}));
}

TEST_F(SimulatedSamplerTcpTest, AHangUpFaultClosesTheClientAndTheNextIsServed) {
  CSimulatorFaults faults;
  // The line goes after one answered command. The fault stays set for the rest of the test, also
  // for the next client and the pty.
  faults.m_nHangUpAfter = 1;
  ASSERT_TRUE(m_pSampler->SetFaults(faults));
  EXPECT_EQ(m_Tcp.Exchange("HOME\r"), "OK:\r") << "the answer is taken before the line goes";
  EXPECT_TRUE(m_Tcp.WaitForHangUp(kAnswerMs));
  EXPECT_FALSE(m_pSampler->IsHungUp()) << "the pty is another line";

  PtyClient next;
  ASSERT_TRUE(next.ConnectTcp(m_pSampler->GetTcpPort()));
  EXPECT_EQ(next.Exchange("UP\r"), "OK:\r") << "the count of commands starts again for a new client";
  PtyClient pty;
  ASSERT_TRUE(pty.Open(m_pSampler->GetDevicePath()));
  // Two commands have been answered over TCP by now, and the pty still answers its own first one.
  EXPECT_EQ(pty.Exchange("RINSE\r"), "OK:\r");
}

// Were the rest of the line kept, the next client's 0 would complete it to TRAY=60 and be answered
// with OK. The error shows that the new client starts with an empty line.
TEST_F(SimulatedSamplerTcpTest, AClientThatLeavesMidLineCostsNothing) {
  ASSERT_TRUE(m_Tcp.Write("TRAY=6"));
  m_Tcp.Close();
  PtyClient next;
  ASSERT_TRUE(next.ConnectTcp(m_pSampler->GetTcpPort()));
  EXPECT_EQ(next.Exchange("0\r"), "ERR:UNKNOWN\r") << "the half line left with its client";
  EXPECT_TRUE(m_pSampler->IsRunning());
}

TEST_F(SimulatedSamplerTcpTest, AClientThatSendsNoMoreStillGetsItsAnswersThenTheLineCloses) {
  // As `printf 'HOME\rUP\r' | nc -N` does: the commands, then the end of the client's sending
  // side; it reads on. Also when the answers are due only later.
  for (const int nDelayMs : {0, 200}) {
    // Each round needs a live connection, which the end of the round before has made anew.
    CSimulatorFaults faults;
    faults.m_nDelayMs = nDelayMs;
    ASSERT_TRUE(m_pSampler->SetFaults(faults));
    // Without this the second round would still find the lines of the first, its RINSE included.
    m_pSampler->ClearTranscript();
    ASSERT_TRUE(m_Tcp.Write("HOME\rUP\r"));
    // Ends only the sending direction: the sampler reads an end of input, while the answers can
    // still come back on the same socket.
    ASSERT_EQ(::shutdown(m_Tcp.GetFd(), SHUT_WR), 0);
    // Two answers of 4 bytes each. With the delay they are due only after the end of input was
    // sent, so the sampler must not close on that end while answers are pending.
    EXPECT_EQ(m_Tcp.ReadBytes(8, kAnswerMs), "OK:\rOK:\r") << "delay " << nDelayMs;
    EXPECT_TRUE(m_Tcp.WaitForHangUp(kAnswerMs)) << "delay " << nDelayMs;
    EXPECT_EQ(m_pSampler->GetReceivedLines(), (std::vector<std::string>{"HOME", "UP"})) << "delay " << nDelayMs;
    std::vector<std::string> vecSent;
    for (const CTranscriptEntry& entry : m_pSampler->GetTranscript())
      if (entry.m_sDirection == "tx") vecSent.push_back(entry.m_sText);
    EXPECT_EQ(vecSent, (std::vector<std::string>{"OK:\r", "OK:\r"})) << "delay " << nDelayMs;
    std::string sError;
    ASSERT_TRUE(m_Tcp.ConnectTcp(m_pSampler->GetTcpPort(), &sError)) << sError;
    EXPECT_EQ(m_Tcp.Exchange("RINSE\r"), "OK:\r") << "the next client is served";
  }
}

// Takes the port that the fixture's sampler is listening on. The clash shows at Start and not when
// the object is made, and the message must give both the address and the reason.
TEST_F(SimulatedSamplerTcpTest, APortInUseIsRefusedByName) {
  CSimulatorOptions options;
  options.m_nTcpPort = m_pSampler->GetTcpPort();
  CSimulatedSampler second(options);
  std::string sError;
  EXPECT_FALSE(second.Start(&sError));
  EXPECT_NE(sError.find("127.0.0.1:" + std::to_string(options.m_nTcpPort)), std::string::npos) << sError;
  EXPECT_NE(sError.find("in use"), std::string::npos) << sError;
  EXPECT_FALSE(second.IsRunning());
}

// With default options no TCP port is opened. The 0 told here means none, unlike the 0 in the
// options, which asks for any free port.
TEST(SimulatedSamplerWithoutTcp, HasNoPort) {
  CSimulatedSampler sampler;
  ASSERT_TRUE(sampler.Start());
  EXPECT_EQ(sampler.GetTcpPort(), 0);
}

TEST(SimulatedSamplerTcpStop, StopClosesThePortAndItsClient) {
  CSimulatorOptions options;
  options.m_nTcpPort = 0;
  CSimulatedSampler sampler(options);
  ASSERT_TRUE(sampler.Start());
  // Read before Stop, since GetTcpPort gives 0 afterwards and the last check still needs the
  // number.
  const int nPort = sampler.GetTcpPort();
  PtyClient client;
  ASSERT_TRUE(client.ConnectTcp(nPort));
  // A completed exchange proves that the client is being served, so Stop has to end a connection
  // in use and not just one that waits.
  EXPECT_EQ(client.Exchange("HOME\r"), "OK:\r");
  sampler.Stop();
  EXPECT_TRUE(client.WaitForHangUp(kAnswerMs));
  EXPECT_EQ(sampler.GetTcpPort(), 0);
  PtyClient late;
  EXPECT_FALSE(late.ConnectTcp(nPort)) << "nothing listens after Stop";
}

}  // namespace
