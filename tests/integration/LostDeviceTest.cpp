// A sampler that goes away in the middle of an injection (the simulator process killed, as a
// USB adapter pulled), and a host that recovers the way docs/recovery.md gives: the port's
// fault reaches the host as a CUserException (after one user message), the device comes back
// under a new name, the host rebuilds the link with DeleteCommsObjects and calls
// InitialiseComms on each control object, and the next injection reaches the new sampler whole,
// its tray given again, whichever of the control object's calls met the fault.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "autosampler/AutoSamplerTestSupport.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/serialport/CSerialPortException.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"
#include "support/ShownMessages.h"
#include "support/SimulatorProcess.h"
#include "support/TranscriptLines.h"
#include "CutInjection.h"

namespace {

using namespace std::chrono_literals;

class LostDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRackState();
    // Without a rinse: the tray goes out only when the module thinks the sampler needs it.
    CMethodFileSettings method;
    method.nRackType[0] = 1;
    WriteMethodFile(m_folder.GetPath() + "/methods", "lost", method);
  }

  void TearDown() override {
    m_objects.clear();
    ReleaseAllLinks();
  }

  // The simulator (again), its device named by the registry's Port.
  void StartSampler(const std::string& strTranscript) {
    std::string strError;
    ASSERT_TRUE(m_sim.Start({"--transcript", strTranscript}, &strError)) << strError;
    std::ofstream(m_folder.GetPath() + "/registry.toml", std::ios::trunc)
        << "[Inlets.InletKernel.Trevora]\nPort = \"" << m_sim.GetDevicePath() << "\"\n";
  }

  size_t Messages() { return m_shown.Count(); }

  ScopedTempDir m_folder{"trevora-lost"};
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_folder.GetPath() + "/registry.toml"};
  ScopedEnv m_methods{"TREVORA_METHODS", m_folder.GetPath() + "/methods"};
  CShownMessages m_shown;
  SimulatorProcess m_sim;
  std::vector<std::unique_ptr<CTrevoraAutoSampler>> m_objects;
};

TEST_F(LostDeviceTest, KilledMidInjectionThenRecoveredTheDocumentedWay) {
  const std::string strFirst = m_folder.GetPath() + "/first.jsonl";
  const std::string strSecond = m_folder.GetPath() + "/second.jsonl";
  ASSERT_NO_FATAL_FAILURE(StartSampler(strFirst));
  for (int i = 0; i < 2; ++i) {
    m_objects.push_back(std::make_unique<CTrevoraAutoSampler>());
  }
  ASSERT_EQ(m_objects[0]->InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();

  // The start pulse waits a second between its two lines: the sampler dies in that second.
  const CCutInjection cut =
      InjectAndCutAt(*m_objects[0], "lost", "1", strFirst, "SET AUX=1", [&] { m_sim.SendSignal(SIGKILL); });
  ASSERT_TRUE(cut.bCut) << "the injection never reached its start pulse";
  EXPECT_TRUE(cut.bPortFault) << cut.strCaught;
  EXPECT_NE(cut.strCaught.find("the device"), std::string::npos) << cut.strCaught;
  EXPECT_EQ(Messages(), 1U) << "the user is told once";
  // Found when the next line is due, not after four time-outs of the link (4 s each).
  EXPECT_LT(cut.elapsed, 4s);
  EXPECT_EQ(TranscriptReceivedLines(strFirst).back(), "SET AUX=1");
  // The port still counts as open: the link keeps its state until the host rebuilds it.
  EXPECT_EQ(m_objects[1]->InitialiseComms(), 1);

  // The device comes back under a new name; the host rebuilds and opens again.
  ASSERT_NO_FATAL_FAILURE(StartSampler(strSecond));
  DeleteCommsObjects();
  ASSERT_NE(ReregisterCommsObject(), nullptr);
  EXPECT_EQ(ReregisterCommsObject()->GetCommsStatus(), 0) << "a rebuilt link starts closed";
  for (auto& pObject : m_objects) {
    ASSERT_EQ(pObject->InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  }
  EXPECT_EQ(std::string(ReregisterCommsObject()->GetPortName()), m_sim.GetDevicePath());
  ASSERT_EQ(m_objects[1]->StartMethod("lost", "1", 0.0F), 1);
  EXPECT_EQ(Messages(), 1U);
  ASSERT_TRUE(WaitForTranscriptLine(strSecond, "RES AUX=1", 5000ms));
  const std::vector<std::string> lines = TranscriptReceivedLines(strSecond);
  ASSERT_FALSE(lines.empty());
  // The sampler was restarted and knows no tray: after the fault the same rack's tray is given
  // again, before any position.
  EXPECT_EQ(lines, (std::vector<std::string>{"HOME", "TRAY=24", "POS=", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
}

// The control object's calls of one command each, to meet a sampler that is gone.
struct CSingleCommandCall {
  const char* pszName;
  int (*call)(CTrevoraAutoSampler& sampler);
};

void PrintTo(const CSingleCommandCall& call, std::ostream* pStream) { *pStream << call.pszName; }

class LostDeviceSingleCommandTest : public LostDeviceTest,
                                    public ::testing::WithParamInterface<CSingleCommandCall> {};

// A sampler switched off and on forgets its tray whatever the host was doing when the line went:
// after a stop or a start pulse that met the fault, the next injection from the same rack gives
// the tray again before its position.
TEST_P(LostDeviceSingleCommandTest, FaultOfTheCallGivesTheTrayAgainAfterRecovery) {
  const std::string strFirst = m_folder.GetPath() + "/first.jsonl";
  const std::string strSecond = m_folder.GetPath() + "/second.jsonl";
  ASSERT_NO_FATAL_FAILURE(StartSampler(strFirst));
  m_objects.push_back(std::make_unique<CTrevoraAutoSampler>());
  CTrevoraAutoSampler& sampler = *m_objects[0];
  ASSERT_EQ(sampler.InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  ASSERT_EQ(sampler.StartMethod("lost", "1", 0.0F), 1);

  // The sampler goes away between two calls; the next call's first line finds the device gone.
  EXPECT_EQ(m_sim.SendSignal(SIGKILL), 128 + SIGKILL);
  std::string strCaught = "nothing";
  try {
    GetParam().call(sampler);
  } catch (CUserException* pException) {
    char szText[512] = "";
    pException->GetErrorMessage(szText, sizeof szText);
    strCaught = szText;
    pException->Delete();
  }
  EXPECT_NE(strCaught.find("the device"), std::string::npos) << strCaught;

  ASSERT_NO_FATAL_FAILURE(StartSampler(strSecond));
  DeleteCommsObjects();
  ASSERT_EQ(sampler.InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  EXPECT_EQ(sampler.StartMethod("lost", "2", 0.0F), 1);
  ASSERT_TRUE(WaitForTranscriptLine(strSecond, "RES AUX=1", 5000ms));
  EXPECT_EQ(TranscriptReceivedLines(strSecond),
            (std::vector<std::string>{"HOME", "TRAY=24", "POS=1", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LostDeviceSingleCommandTest,
    ::testing::Values(CSingleCommandCall{"Stop", [](CTrevoraAutoSampler& s) { return s.StopMethod(); }},
                      CSingleCommandCall{"StartPulse", [](CTrevoraAutoSampler& s) { return s.StartMethod(); }}),
    [](const ::testing::TestParamInfo<CSingleCommandCall>& call) { return std::string(call.param.pszName); });

}  // namespace
