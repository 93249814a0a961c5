// The module through the real ser2net in front of trevora-sim's pseudo-terminal, as a lab puts
// a sampler behind a serial device server: an injection over tcp:// and over rfc2217:// gives
// the simulator the same lines as one over the local port; over rfc2217:// the line runs at
// the module's 9600 baud whatever ser2net was configured with (over tcp:// the server's own
// setting stays); ser2net killed in the middle of an injection is the link's fault path, found
// when the next line is due, not a hang. The simulator's own TCP port (trevora-sim --tcp) is
// one more way for the same lines, without a device server.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CutInjection.h"
#include "Ser2netProcess.h"
#include "autosampler/AutoSamplerTestSupport.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/serialport/CSerialPortException.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"
#include "support/ShownMessages.h"
#include "support/SimulatorProcess.h"
#include "support/TranscriptLines.h"

namespace {

using namespace std::chrono_literals;

enum class EVia { Local, Tcp, Rfc2217, SimulatorTcp };

const char* ViaName(EVia eVia) {
  switch (eVia) {
    case EVia::Local:
      return "the local port";
    case EVia::Tcp:
      return "tcp://";
    case EVia::SimulatorTcp:
      return "tcp:// to trevora-sim --tcp";
    default:
      return "rfc2217://";
  }
}

class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CSer2netProcess::IsInstalled()) {
      GTEST_SKIP() << CSer2netProcess::kProgram << " is not installed (scripts/setup installs ser2net)";
    }
    ResetRackState();
    CMethodFileSettings method;
    method.nRackType[0] = 1;
    method.bRinse = 1;
    WriteMethodFile(m_folder.GetPath() + "/methods", "net", method);
  }

  void TearDown() override {
    m_pSampler.reset();
    ReleaseAllLinks();
  }

  // A fresh simulator with its transcript, ser2net in front of it at strLine unless the way is
  // the local port, and the registry's Port naming the way.
  void StartLine(EVia eVia, const std::string& strTranscript, const std::string& strLine = "9600n81") {
    std::string strError;
    std::vector<std::string> args{"--transcript", strTranscript};
    if (eVia == EVia::SimulatorTcp) {
      args.insert(args.end(), {"--tcp", "0"});
    }
    ASSERT_TRUE(m_sim.Start(args, &strError)) << strError;
    std::string strPort = m_sim.GetDevicePath();
    if (eVia == EVia::SimulatorTcp) {
      ASSERT_GT(m_sim.GetTcpPort(), 0);
      strPort = "tcp://127.0.0.1:" + std::to_string(m_sim.GetTcpPort());
    } else if (eVia != EVia::Local) {
      ASSERT_TRUE(m_ser2net.Start(m_sim.GetDevicePath(), strLine, m_folder.GetPath(), strError)) << strError;
      strPort = (eVia == EVia::Tcp ? "tcp://127.0.0.1:" + std::to_string(m_ser2net.TcpPort())
                                   : "rfc2217://127.0.0.1:" + std::to_string(m_ser2net.Rfc2217Port()));
    }
    std::ofstream(m_folder.GetPath() + "/registry.toml", std::ios::trunc)
        << "[Inlets.InletKernel.Trevora]\nPort = \"" << strPort << "\"\n";
  }

  // A control object of a host that starts now (the module's state as at a load), opened.
  void OpenSampler() {
    m_pSampler.reset();
    ReleaseAllLinks();
    ResetRackState();
    m_pSampler = std::make_unique<CTrevoraAutoSampler>();
    ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  }

  void StopLine() {
    m_pSampler.reset();
    ReleaseAllLinks();
    m_ser2net.Kill(SIGTERM);
    m_sim.Terminate();
  }

  // The speed the simulator's pseudo-terminal is set to now (both ways), read from its slave side.
  speed_t LineSpeed() {
    const int fd = ::open(m_sim.GetDevicePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "cannot look at " << m_sim.GetDevicePath();
    termios tio{};
    const bool bRead = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    EXPECT_TRUE(bRead);
    EXPECT_EQ(::cfgetispeed(&tio), ::cfgetospeed(&tio));
    return ::cfgetospeed(&tio);
  }

  size_t Messages() { return m_shown.Count(); }

  ScopedTempDir m_folder{"trevora-ser2net"};
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_folder.GetPath() + "/registry.toml"};
  ScopedEnv m_methods{"TREVORA_METHODS", m_folder.GetPath() + "/methods"};
  CShownMessages m_shown;
  SimulatorProcess m_sim;
  CSer2netProcess m_ser2net;
  std::unique_ptr<CTrevoraAutoSampler> m_pSampler;
};

TEST_F(Ser2netTest, AnInjectionGivesTheSameLinesOverEveryWay) {
  std::vector<std::vector<std::string>> received;
  for (const EVia eVia : {EVia::Local, EVia::Tcp, EVia::Rfc2217, EVia::SimulatorTcp}) {
    const std::string strTranscript = m_folder.GetPath() + "/transcript-" + std::to_string(received.size()) + ".jsonl";
    ASSERT_NO_FATAL_FAILURE(StartLine(eVia, strTranscript));
    ASSERT_NO_FATAL_FAILURE(OpenSampler());
    ASSERT_EQ(m_pSampler->StartMethod("net", "3", 0.0F), 1) << ViaName(eVia);
    ASSERT_TRUE(WaitForTranscriptLine(strTranscript, "RES AUX=1", 5000ms)) << ViaName(eVia);
    received.push_back(TranscriptReceivedLines(strTranscript));
    StopLine();
  }
  ASSERT_GE(received[0].size(), 6U) << "a rack injection with a rinse";
  EXPECT_EQ(received[0].front(), "HOME");
  EXPECT_EQ(received[0].back(), "RES AUX=1");
  EXPECT_EQ(received[1], received[0]) << "tcp:// gives the sampler what the local port gives it";
  EXPECT_EQ(received[2], received[0]) << "rfc2217:// gives the sampler what the local port gives it";
  EXPECT_EQ(received[3], received[0]) << "the simulator's own TCP port gives it the same";
  EXPECT_EQ(Messages(), 0U);
}

TEST_F(Ser2netTest, OverRfc2217TheLineRunsAtTheModulesSpeed) {
  struct CCase {
    EVia eVia;
    speed_t nExpected;
  };
  // ser2net is told 19200; the module asks for 9600 over RFC 2217 and nothing over raw TCP.
  for (const CCase& c : {CCase{EVia::Rfc2217, B9600}, CCase{EVia::Tcp, B19200}}) {
    const std::string strTranscript = m_folder.GetPath() + "/speed.jsonl";
    ASSERT_NO_FATAL_FAILURE(StartLine(c.eVia, strTranscript, "19200n81"));
    ASSERT_NO_FATAL_FAILURE(OpenSampler());
    ASSERT_EQ(m_pSampler->StartMethod("net", "3", 0.0F), 1) << ViaName(c.eVia);
    EXPECT_EQ(LineSpeed(), c.nExpected) << ViaName(c.eVia);
    StopLine();
  }
}

TEST_F(Ser2netTest, Ser2netKilledMidInjectionIsTheFaultPathNotAHang) {
  for (const EVia eVia : {EVia::Tcp, EVia::Rfc2217}) {
    const std::string strTranscript = m_folder.GetPath() + "/killed-" + std::to_string(static_cast<int>(eVia)) + ".jsonl";
    ASSERT_NO_FATAL_FAILURE(StartLine(eVia, strTranscript));
    ASSERT_NO_FATAL_FAILURE(OpenSampler());
    const size_t nMessagesBefore = Messages();
    // The server dies as the start pulse's first line reaches the sampler, before its answer
    // has come back.
    const CCutInjection cut =
        InjectAndCutAt(*m_pSampler, "net", "3", strTranscript, "SET AUX=1", [&] { m_ser2net.Kill(SIGKILL); });
    ASSERT_TRUE(cut.bCut) << ViaName(eVia) << ": the injection never reached its start pulse";
    EXPECT_TRUE(cut.bPortFault) << ViaName(eVia) << ": " << cut.strCaught;
    EXPECT_NE(cut.strCaught.find("closed the connection"), std::string::npos) << cut.strCaught;
    EXPECT_EQ(Messages(), nMessagesBefore + 1) << "the user is told once";
    // Found when the next line is due, not after the link's four time-outs of 4 s.
    EXPECT_LT(cut.elapsed, 4s) << ViaName(eVia);
    EXPECT_EQ(TranscriptReceivedLines(strTranscript).back(), "SET AUX=1");
    StopLine();
  }
}

}  // namespace
