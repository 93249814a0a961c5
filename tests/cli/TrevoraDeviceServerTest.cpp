// The trevora program with its sampler behind a network device server (tcp:// to trevora-sim's
// own TCP port, rfc2217:// through the real ser2net), cut short by a signal after the server went
// away during a wait: the safe stop meets the closed connection, so the sampler is not safe, and
// the exit says so as a fault does (3, not 128 + the signal) while the result still names the
// signal and what may be left set. A server that is there again takes the next run.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "CliTestSupport.h"
#include "integration/Ser2netProcess.h"

namespace {

using Lines = std::vector<std::string>;

struct CServerCase {
  const char* pszName;
  bool bSer2net;        // rfc2217:// through ser2net, else tcp:// to trevora-sim --tcp
  int bRinse;
  const char* pszAt;    // the line after which the server goes, inside that line's wait
  int nSignal;
  Lines received;       // every line the sampler received
  const char* pszLeft;  // what the safe stop could not clear
};

void PrintTo(const CServerCase& serverCase, std::ostream* pStream) { *pStream << serverCase.pszName; }

class TrevoraDeviceServerTest : public CliTest, public ::testing::WithParamInterface<CServerCase> {};

TEST_P(TrevoraDeviceServerTest, ASafeStopThatMeetsTheLostServerIsTheExitOfAFault) {
  const CServerCase& serverCase = GetParam();
  if (serverCase.bSer2net && !CSer2netProcess::IsInstalled()) {
    GTEST_SKIP() << CSer2netProcess::kProgram << " is not installed (scripts/setup installs ser2net)";
  }
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = serverCase.bRinse;
  method.nRinseTime = 30;
  method.nDownTime = 30;
  WriteMethod("slow", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, serverCase.bSer2net ? Lines{} : Lines{"--tcp", "0"});
  CSer2netProcess ser2net;
  std::string strPort = "tcp://127.0.0.1:" + std::to_string(simulator.GetTcpPort());
  if (serverCase.bSer2net) {
    std::string strError;
    ASSERT_TRUE(ser2net.Start(strDevice, "9600n81", Folder(), strError)) << strError;
    strPort = "rfc2217://127.0.0.1:" + std::to_string(ser2net.Rfc2217Port());
  }

  CCliChild child;
  const std::string strStream = Path("stream-out.jsonl");
  ASSERT_TRUE(StartTrevora(child, {"--json", "--port", strPort, "inject", "slow", "62"}, CChildOutput::ToFile(strStream)));
  ASSERT_TRUE(WaitForReceived(serverCase.pszAt)) << "the sampler never received " << serverCase.pszAt;
  // The answer has come back through the server and the wait has begun.
  for (int i = 0; i < 2000 && !Contains(ReadWholeFile(strStream), "\"event\":\"wait\""); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(Contains(ReadWholeFile(strStream), "\"event\":\"wait\"")) << ReadWholeFile(strStream);
  if (serverCase.bSer2net) {
    ser2net.Kill(SIGKILL);
  } else {
    simulator.SendSignal(SIGKILL);
  }
  child.Signal(serverCase.nSignal);
  CCliResult result = child.Finish(20000);
  result.strOut = ReadWholeFile(strStream);

  EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
  EXPECT_EQ(ReceivedLines(), serverCase.received);
  EXPECT_TRUE(Contains(result.strErr, "the sampler may not be safe: ")) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "the device server closed the connection; " + std::string(serverCase.pszLeft)))
      << result.strErr;
  const std::string strSignal = "SIG" + std::string(sigabbrev_np(serverCase.nSignal));
  EXPECT_TRUE(Contains(result.strErr, strSignal + " interrupted the run, but the sampler could not be made safe: exit 3, "
                                                  "not " + std::to_string(128 + serverCase.nSignal)))
      << result.strErr;
  const std::vector<std::string> events = JsonEvents(result.strOut);
  const std::vector<std::string> injections = Filter(events, "injection\t");
  ASSERT_EQ(injections.size(), 1u) << result.strOut;
  EXPECT_TRUE(Contains(injections[0], "result=interrupted")) << injections[0];
  EXPECT_TRUE(Contains(injections[0], "'home': False")) << injections[0];
  EXPECT_TRUE(Contains(injections[0], "'left': '" + std::string(serverCase.pszLeft) + "'")) << injections[0];
  const std::vector<std::string> results = Filter(events, "result\t");
  ASSERT_EQ(results.size(), 1u) << result.strOut;
  EXPECT_TRUE(Contains(results[0], "signal=" + std::to_string(serverCase.nSignal))) << results[0];
  EXPECT_TRUE(Contains(results[0], "injected=0")) << results[0];
  const CCliResult checked = ValidateJsonStream(result.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=3 ", 0), 0u) << checked.strOut << checked.strErr;

  // The server is there again: the next run reaches the sampler and sends the probe home.
  if (serverCase.bSer2net) {
    std::string strError;
    ASSERT_TRUE(ser2net.Start(strDevice, "9600n81", Folder(), strError)) << strError;
    strPort = "rfc2217://127.0.0.1:" + std::to_string(ser2net.Rfc2217Port());
  } else {
    SimulatorProcess back;
    StartSimulator(back, {"--tcp", std::to_string(simulator.GetTcpPort())});
    const CCliResult next = Trevora({"--port", strPort, "stop"}, 20000);
    EXPECT_EQ(next.nExit, 0) << next.strOut << next.strErr;
    EXPECT_EQ(ReceivedLines(), Lines{"HOME"});
    return;
  }
  const CCliResult next = Trevora({"--port", strPort, "stop"}, 20000);
  EXPECT_EQ(next.nExit, 0) << next.strOut << next.strErr;
  Lines after = serverCase.received;
  after.push_back("HOME");
  EXPECT_EQ(ReceivedLines(), after);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TrevoraDeviceServerTest,
    ::testing::Values(
        // trevora-sim's own port gone in the down wait, then Ctrl-C: HOME cannot go out.
        CServerCase{"TcpDownWaitSigint", false, 0, "DOWN=50", SIGINT, {"HOME", "TRAY=60", "POS=120", "DOWN=50"},
                    "the probe may be down"},
        // ser2net gone in the rinse wait, then SIGTERM: PUMP OFF cannot go out.
        CServerCase{"Rfc2217RinseWaitSigterm", true, 1, "RINSE", SIGTERM, {"HOME", "TRAY=60", "RINSE"},
                    "the rinse pump may be running"}),
    [](const ::testing::TestParamInfo<CServerCase>& paramInfo) { return std::string(paramInfo.param.pszName); });

}  // namespace
