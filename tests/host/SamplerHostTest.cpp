// The host's session as a script uses it, against trevora-sim in another process: the events of
// an injection (every line, answer and wait), an interruption from another thread (the safe stop,
// and the session going on after it), a refusal, and a device lost and back (the recovery done by
// the session itself). Each test expects the module as it loads: ctest runs each test in a
// process of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/SamplerHost.h"
#include "support/MethodFiles.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"
#include "support/SimulatorProcess.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Racks of 21, 40, 60 and 90 positions: vial 62 is place 1 of rack 3 (TRAY=60, POS=120).
CMethodFileSettings Method(int nDownTime) {
  CMethodFileSettings method({0, 2, 3, 4});
  method.nDownTime = nDownTime;
  return method;
}

const Lines kVial62 = {"HOME", "TRAY=60", "POS=120", "DOWN=50", "SET AUX=1", "RES AUX=1"};

class SamplerHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearHostInterruption(); }
  void TearDown() override {
    m_host.Close();
    ClearHostInterruption();
  }

  // trevora-sim with its transcript; the registry's Port names it.
  std::string StartSimulator(const std::vector<std::string>& args = {}, const std::string& strTranscript = "t.jsonl") {
    std::vector<std::string> all = args;
    all.push_back("--transcript");
    all.push_back(m_folder.FilePath(strTranscript));
    m_strTranscript = m_folder.FilePath(strTranscript);
    std::string strError;
    EXPECT_TRUE(m_sim.Start(all, &strError)) << strError;
    std::ofstream(m_folder.FilePath("registry.toml"), std::ios::trunc)
        << "[Inlets.InletKernel.Trevora]\nPort = \"" << m_sim.GetDevicePath() << "\"\n";
    return m_sim.GetDevicePath();
  }

  // The lines the simulator received, without their carriage return.
  Lines Received() const { return Received(m_strTranscript); }

  // The lines a simulator received, from its transcript file.
  static Lines Received(const std::string& strTranscript) {
    Lines lines;
    std::ifstream file(strTranscript);
    const std::string strRx = "\"dir\":\"rx\",\"text\":\"";
    for (std::string strLine; std::getline(file, strLine);) {
      const std::size_t nAt = strLine.find(strRx);
      if (nAt != std::string::npos) {
        const std::size_t nStart = nAt + strRx.size();
        lines.push_back(strLine.substr(nStart, strLine.find("\\r\"", nStart) - nStart));
      }
    }
    return lines;
  }

  bool WaitForReceived(const std::string& strLine, std::chrono::milliseconds limit = 10s) const {
    const auto tEnd = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < tEnd) {
      for (const std::string& strSeen : Received()) {
        if (strSeen == strLine) {
          return true;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  void Open() {
    m_host.Subscribe([this](const CHostEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(event);
    });
    m_host.Open();
  }

  std::vector<CHostEvent> Events(EHostEvent eKind) {
    std::lock_guard lock(m_mutex);
    std::vector<CHostEvent> events;
    for (const CHostEvent& event : m_events) {
      if (event.m_eKind == eKind) {
        events.push_back(event);
      }
    }
    return events;
  }

  ScopedTempDir m_folder{"trevora-host"};
  ScopedEnv m_registry{"TREVORA_REGISTRY", m_folder.FilePath("registry.toml")};
  ScopedEnv m_methods{"TREVORA_METHODS", m_folder.FilePath("methods")};
  SimulatorProcess m_sim;
  std::string m_strTranscript;
  CSamplerHost m_host;
  std::mutex m_mutex;
  std::vector<CHostEvent> m_events;
};

TEST_F(SamplerHostTest, AnInjectionTellsEveryLineAnswerAndWait) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(1));
  StartSimulator();
  Open();
  EXPECT_EQ(m_host.GetLocation().m_eSource, ESamplerSource::Registry);

  const CHostOutcome outcome = m_host.Inject("plasma", 62);

  ASSERT_EQ(outcome.m_eOutcome, EHostOutcome::Done) << outcome.m_strDetail;
  EXPECT_GE(outcome.Seconds(), 2.0);  // the down wait and the pulse's second
  EXPECT_EQ(Received(), kVial62);
  Lines sent;
  for (const CHostEvent& event : Events(EHostEvent::Sent)) {
    sent.push_back(event.m_strLine);
    EXPECT_EQ(event.m_nSend, 1) << event.m_strLine;
  }
  EXPECT_EQ(sent, kVial62);
  const std::vector<CHostEvent> answers = Events(EHostEvent::Received);
  ASSERT_EQ(answers.size(), kVial62.size());
  EXPECT_EQ(answers[2].m_strLine, "POS=120");
  EXPECT_EQ(answers[2].m_strAnswer, "OK:");
  const std::vector<CHostEvent> waits = Events(EHostEvent::Wait);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].m_ePhase, EHostPhase::Down);
  EXPECT_EQ(waits[0].m_duration, 1s);
  EXPECT_EQ(waits[0].m_deadline - waits[0].m_time, waits[0].m_duration);
  EXPECT_EQ(waits[1].m_ePhase, EHostPhase::Pulse);
  // The probe stays in the vial for the acquisition; nothing else is left set.
  EXPECT_EQ(GetHostHazards(), unsigned{kHazardProbeDown});
}

// The link, the port and the handlers are the process's: a second session is refused while the
// first is open, takes nothing from it (the first's port stays open, its events still reach it),
// and may open once the first has closed.
TEST_F(SamplerHostTest, ASecondSessionIsRefusedWhileOneIsOpenAndTakesNothingFromIt) {
  StartSimulator();
  Open();
  {
    CSamplerHost second;
    int nSecondEvents = 0;
    second.Subscribe([&nSecondEvents](const CHostEvent&) { ++nSecondEvents; });
    try {
      second.Open();
      ADD_FAILURE() << "a second session opened while the first was open";
    } catch (const CHostError& error) {
      EXPECT_EQ(error.GetKind(), EHostError::Usage) << error.what();
      EXPECT_NE(std::string(error.what()).find("another session"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(nSecondEvents, 0);
  }  // the refused session's end closes nothing of the first

  ASSERT_TRUE(m_host.IsOpen());
  const CHostOutcome outcome = m_host.Stop();
  EXPECT_EQ(outcome.m_eOutcome, EHostOutcome::Done) << outcome.m_strDetail;
  EXPECT_EQ(Received(), Lines{"HOME"});
  ASSERT_EQ(Events(EHostEvent::Sent).size(), 1u);
  EXPECT_EQ(Events(EHostEvent::Sent)[0].m_strLine, "HOME");

  m_host.Close();
  CSamplerHost third;
  Lines thirdSent;
  third.Subscribe([&thirdSent](const CHostEvent& event) {
    if (event.m_eKind == EHostEvent::Sent) {
      thirdSent.push_back(event.m_strLine);
    }
  });
  ASSERT_NO_THROW(third.Open());
  EXPECT_EQ(third.Stop().m_eOutcome, EHostOutcome::Done);
  third.Close();
  EXPECT_EQ(thirdSent, Lines{"HOME"});
  EXPECT_EQ(Received(), (Lines{"HOME", "HOME"}));
  // The first session's handlers were given back: it hears nothing of the third's line.
  EXPECT_EQ(Events(EHostEvent::Sent).size(), 1u);
}

TEST_F(SamplerHostTest, AnInterruptionFromAnotherThreadMakesTheSamplerSafeAndTheSessionGoesOn) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(30));
  StartSimulator();
  Open();
  std::thread interrupter([this] {
    if (WaitForReceived("DOWN=50")) {
      RequestHostInterruption();
    }
  });
  const CHostOutcome outcome = m_host.Inject("plasma", 62);
  interrupter.join();

  ASSERT_EQ(outcome.m_eOutcome, EHostOutcome::Interrupted);
  EXPECT_LT(outcome.Seconds(), 10.0) << "the down wait of 30 s was not sat out";
  EXPECT_EQ(outcome.m_nSignal, 0);
  EXPECT_TRUE(outcome.m_safeStop.m_bRan);
  EXPECT_TRUE(outcome.m_safeStop.m_bHome);
  EXPECT_EQ(outcome.m_safeStop.m_uLeft, 0u);
  EXPECT_EQ(outcome.m_safeStop.m_strProblem, "");
  EXPECT_EQ(Received(), (Lines{"HOME", "TRAY=60", "POS=120", "DOWN=50", "HOME"}));
  ASSERT_EQ(Events(EHostEvent::SafeStop).size(), 1u);
  EXPECT_EQ(Events(EHostEvent::SafeStop)[0].m_strText, "HOME");

  // While the request stands, nothing more is started; once cleared, the session goes on.
  EXPECT_EQ(m_host.Pulse().m_eOutcome, EHostOutcome::Interrupted);
  EXPECT_EQ(Received().size(), 5u);
  ClearHostInterruption();
  EXPECT_EQ(m_host.Pulse().m_eOutcome, EHostOutcome::Done);
  EXPECT_EQ(Received().back(), "RES AUX=1");
}

// A session opened after another has ended may reach another sampler (a script's second
// Sampler, a test's fresh simulator) or the same one switched off and on: it gives the tray
// again before the first position, even for a vial of the rack the last session announced.
// Within one session a second vial of the rack goes straight to its position.
TEST_F(SamplerHostTest, ASessionOpenedAfterAnotherGivesTheTrayAgain) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(0));
  StartSimulator();
  Open();
  ASSERT_EQ(m_host.Inject("plasma", 62).m_eOutcome, EHostOutcome::Done);
  ASSERT_EQ(m_host.Inject("plasma", 63).m_eOutcome, EHostOutcome::Done);
  EXPECT_EQ(Received(), (Lines{"HOME", "TRAY=60", "POS=120", "DOWN=50", "SET AUX=1", "RES AUX=1", "POS=121",
                               "DOWN=50", "SET AUX=1", "RES AUX=1"}));
  m_host.Close();

  struct CCase {
    const char* pszWhat;
    bool bSameSampler;
  };
  for (const CCase& c : {CCase{"another sampler", false}, CCase{"the same sampler, its port opened again", true}}) {
    SCOPED_TRACE(c.pszWhat);
    SimulatorProcess other;
    const std::string strTranscript = m_folder.FilePath(std::string("other-") + (c.bSameSampler ? "same" : "new"));
    std::string strError;
    if (!c.bSameSampler) {
      ASSERT_TRUE(other.Start({"--transcript", strTranscript}, &strError)) << strError;
    }
    CHostOptions options;
    options.m_strPort = c.bSameSampler ? m_sim.GetDevicePath() : other.GetDevicePath();
    const std::size_t nBefore = c.bSameSampler ? Received().size() : 0;
    m_host.Open(options);
    const CHostOutcome outcome = m_host.Inject("plasma", 64);
    m_host.Close();

    EXPECT_EQ(outcome.m_eOutcome, EHostOutcome::Done) << outcome.m_strDetail;
    const Lines received = Received(c.bSameSampler ? m_strTranscript : strTranscript);
    EXPECT_EQ(Lines(received.begin() + static_cast<long>(nBefore), received.end()),
              (Lines{"HOME", "TRAY=60", "POS=122", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
  }
}

TEST_F(SamplerHostTest, ARefusalNamesTheCommandAndTheAnswerAndNothingFollowsIt) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(0));
  StartSimulator({"--refuse", "POS="});
  Open();

  const CHostOutcome outcome = m_host.Inject("plasma", 62);

  ASSERT_EQ(outcome.m_eOutcome, EHostOutcome::Refused);
  EXPECT_EQ(outcome.m_strCommand, "POS=120");
  EXPECT_EQ(outcome.m_strAnswer, "NO:");
  EXPECT_EQ(Received(), (Lines{"HOME", "TRAY=60", "POS=120", "POS=120", "POS=120"}));
  ASSERT_EQ(Events(EHostEvent::Refused).size(), 1u);
  EXPECT_EQ(GetHostHazards(), 0u);
}

// Empty lines on the line before every answer (three carriage returns after each one): the link
// writes the command again for each, and the sampler acknowledges every command in the end. The
// injection is done, not refused.
TEST_F(SamplerHostTest, EmptyLinesBeforeTheAnswersAreNoRefusal) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(0));
  StartSimulator({"--stale", "\\r\\r\\r"});
  Open();
  const CHostOutcome outcome = m_host.Inject("plasma", 62);
  EXPECT_EQ(outcome.m_eOutcome, EHostOutcome::Done) << outcome.m_strCommand << " " << outcome.m_strDetail;
  EXPECT_TRUE(Events(EHostEvent::Refused).empty());
  Lines commands = Received();
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  EXPECT_EQ(commands, kVial62);
}

TEST_F(SamplerHostTest, ALostDeviceIsRecoveredByTheSessionOnceItIsBack) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(1));
  StartSimulator({}, "first.jsonl");
  Open();
  std::thread killer([this] {
    if (WaitForReceived("DOWN=50")) {
      m_sim.SendSignal(SIGKILL);
    }
  });
  const CHostOutcome lost = m_host.Inject("plasma", 62);
  killer.join();
  ASSERT_EQ(lost.m_eOutcome, EHostOutcome::NoAnswer);
  EXPECT_NE(lost.m_strDetail.find("hung up"), std::string::npos) << lost.m_strDetail;
  EXPECT_EQ(lost.m_uLeft, kHazardProbeDown);

  // Not back yet: nothing is sent and the reason is the port's; the probe may still be down.
  const CHostOutcome notBack = m_host.Pulse();
  EXPECT_EQ(notBack.m_eOutcome, EHostOutcome::NoAnswer);
  EXPECT_NE(notBack.m_strDetail.find("the port did not open again"), std::string::npos) << notBack.m_strDetail;
  EXPECT_EQ(notBack.m_uLeft, kHazardProbeDown);
  EXPECT_THROW(m_host.Reconnect(), CHostError);

  // Back under a new name, which the registry's Port now gives; the session rebuilds the link
  // itself, and the sampler, restarted, is given its tray again.
  StartSimulator({}, "second.jsonl");
  const CHostOutcome again = m_host.Inject("plasma", 62);
  ASSERT_EQ(again.m_eOutcome, EHostOutcome::Done) << again.m_strDetail;
  EXPECT_EQ(Received(), kVial62);
}

// The device lost while the injection waits, and then the interruption: the safe stop's HOME
// meets the fault and says so. The device back (a restarted sampler, that knows no tray): the
// next call rebuilds the link itself and gives the tray before the position.
TEST_F(SamplerHostTest, ADeviceLostUnderTheSafeStopIsRecoveredByTheNextCall) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(30));
  WriteMethodFile(m_folder.FilePath("methods"), "quick", Method(0));
  StartSimulator({}, "first.jsonl");
  Open();
  std::thread killer([this] {
    if (WaitForReceived("DOWN=50")) {
      m_sim.SendSignal(SIGKILL);
      RequestHostInterruption();
    }
  });
  const CHostOutcome cut = m_host.Inject("plasma", 62);
  killer.join();
  ASSERT_EQ(cut.m_eOutcome, EHostOutcome::Interrupted) << cut.m_strDetail;
  EXPECT_FALSE(cut.m_safeStop.m_bHome);
  EXPECT_NE(cut.m_safeStop.m_strProblem.find("HOME"), std::string::npos) << cut.m_safeStop.m_strProblem;
  EXPECT_EQ(cut.m_safeStop.m_uLeft, kHazardProbeDown);
  ClearHostInterruption();

  StartSimulator({}, "second.jsonl");
  const CHostOutcome again = m_host.Inject("quick", 63);
  ASSERT_EQ(again.m_eOutcome, EHostOutcome::Done) << again.m_strDetail;
  EXPECT_EQ(Received(), (Lines{"HOME", "TRAY=60", "POS=121", "DOWN=50", "SET AUX=1", "RES AUX=1"}));
}

// The device gone while the session is idle, between two calls: the simulator killed (the far
// end of its pseudo-terminal closed, or its device server's connection), then one there again
// (a new pseudo-terminal in the registry, or the server back on its port). The next call finds
// the old link gone before it sends anything, rebuilds it, and goes to the device there now from
// the start, the tray given again; while no device is back, it sends nothing and says so.
struct CIdleLoss {
  const char* pszName;
  bool bTcp;
};

void PrintTo(const CIdleLoss& loss, std::ostream* pStream) { *pStream << loss.pszName; }

class IdleLossTest : public SamplerHostTest, public ::testing::WithParamInterface<CIdleLoss> {
 protected:
  // nPort 0: any free one.
  void StartDevice(const std::string& strTranscript, int nPort = 0) {
    if (!GetParam().bTcp) {
      StartSimulator({}, strTranscript);
      return;
    }
    StartSimulator({"--tcp", std::to_string(nPort)}, strTranscript);
    std::ofstream(m_folder.FilePath("registry.toml"), std::ios::trunc)
        << "[Inlets.InletKernel.Trevora]\nPort = \"tcp://127.0.0.1:" << m_sim.GetTcpPort() << "\"\n";
  }

  std::size_t IdleNotices() {
    std::size_t n = 0;
    for (const CHostEvent& event : Events(EHostEvent::Notice)) {
      n += event.m_strText.find("the device went while the sampler was idle") != std::string::npos ? 1 : 0;
    }
    return n;
  }
};

TEST_P(IdleLossTest, TheNextCallFindsTheDeviceGoneAndGoesToTheOneThereNow) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(0));
  StartDevice("first.jsonl");
  const int nPort = m_sim.GetTcpPort();
  Open();
  const CHostOutcome first = m_host.Inject("plasma", 62);
  ASSERT_EQ(first.m_eOutcome, EHostOutcome::Done) << first.m_strDetail;
  EXPECT_EQ(Received(), kVial62);
  EXPECT_EQ(IdleNotices(), 0U);

  m_sim.SendSignal(SIGKILL);
  const CHostOutcome gone = m_host.Inject("plasma", 63);
  EXPECT_EQ(gone.m_eOutcome, EHostOutcome::NoAnswer);
  EXPECT_NE(gone.m_strDetail.find("did not open again"), std::string::npos) << gone.m_strDetail;
  // Nothing was sent: what the last injection left (the probe down at its vial) still holds.
  EXPECT_EQ(gone.m_uLeft, kHazardProbeDown);
  EXPECT_EQ(IdleNotices(), 1U);

  StartDevice("second.jsonl", nPort);
  const CHostOutcome back = m_host.Inject("plasma", 63);
  ASSERT_EQ(back.m_eOutcome, EHostOutcome::Done) << back.m_strDetail;
  EXPECT_EQ(Received(), (Lines{"HOME", "TRAY=60", "POS=121", "DOWN=50", "SET AUX=1", "RES AUX=1"}));

  // Killed and back again before the next call: that call goes through at once.
  m_sim.SendSignal(SIGKILL);
  StartDevice("third.jsonl", nPort);
  const CHostOutcome again = m_host.Inject("plasma", 62);
  ASSERT_EQ(again.m_eOutcome, EHostOutcome::Done) << again.m_strDetail;
  EXPECT_EQ(Received(), kVial62);
  EXPECT_EQ(IdleNotices(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Devices, IdleLossTest,
                         ::testing::Values(CIdleLoss{"PseudoTerminal", false}, CIdleLoss{"DeviceServer", true}),
                         [](const ::testing::TestParamInfo<CIdleLoss>& param) {
                           return std::string(param.param.pszName);
                         });

// A device server that closes the connection with DOWN=50 out (halfway through its answer, so
// that the command is out for certain), and takes the next one: the safe stop opens the port
// again, as the next call would, and sends the probe home.
TEST_F(SamplerHostTest, TheSafeStopAfterALostConnectionOpensThePortAgain) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(0));
  StartSimulator({"--tcp", "0", "--hangup-mid", "4"});
  std::ofstream(m_folder.FilePath("registry.toml"), std::ios::trunc)
      << "[Inlets.InletKernel.Trevora]\nPort = \"tcp://127.0.0.1:" << m_sim.GetTcpPort() << "\"\n";
  Open();
  const CHostOutcome lost = m_host.Inject("plasma", 62);
  ASSERT_EQ(lost.m_eOutcome, EHostOutcome::NoAnswer) << lost.m_strDetail;
  ASSERT_EQ(lost.m_uLeft, kHazardProbeDown);

  const CSafeStop safe = m_host.MakeSafe(true);
  EXPECT_TRUE(safe.m_bHome) << safe.m_strProblem;
  EXPECT_EQ(safe.m_uLeft, 0u);
  EXPECT_EQ(Received(), (Lines{"HOME", "TRAY=60", "POS=120", "DOWN=50", "HOME"}));
}

// A sample list changed in place while it runs, past what the reader has taken in (a line
// spoiled, the file cut short): the run ends at the change and says so, never as a run of every
// sample.
struct CListChange {
  const char* pszName;
  bool bCut;               // cut the file short before the second sample, else spoil its line
  const char* pszSaid;     // in what the run throws
};

void PrintTo(const CListChange& change, std::ostream* pStream) { *pStream << change.pszName; }

class SampleListChangeTest : public SamplerHostTest, public ::testing::WithParamInterface<CListChange> {};

TEST_P(SampleListChangeTest, EndsTheRunAndSaysSo) {
  WriteMethodFile(m_folder.FilePath("methods"), "plasma", Method(0));
  StartSimulator();
  Open();
  // Comment lines past any read buffer between the first sample and the second.
  std::string strPadding;
  for (int i = 0; i < 8; ++i) {
    strPadding += "#" + std::string(4000, 'x') + "\n";
  }
  const std::string strList = m_folder.FilePath("list.csv");
  const std::string strText = "vial,method\n62,plasma\n" + strPadding + "63,plasma\n64,plasma\n";
  std::ofstream(strList, std::ios::binary) << strText;
  const std::size_t nSecond = strText.find("63,plasma");
  CSampleRunHandlers handlers;
  int nDone = 0;
  handlers.m_onDone = [&](const CSequenceSample&, const CHostOutcome&) {
    if (++nDone == 1) {
      if (GetParam().bCut) {
        std::filesystem::resize_file(strList, nSecond);
      } else {
        std::fstream file(strList, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(nSecond));
        file << "63,pla,ma";
      }
    }
  };
  try {
    m_host.RunSampleList(strList, handlers);
    ADD_FAILURE() << "the run ended as though every sample had run";
  } catch (const CHostError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().pszSaid), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("changed while it ran"), std::string::npos) << error.what();
  }
  EXPECT_EQ(nDone, 1);
  EXPECT_EQ(Received(), kVial62);
}

INSTANTIATE_TEST_SUITE_P(Changes, SampleListChangeTest,
                         ::testing::Values(CListChange{"ALineSpoiled", false, "list.csv:11: expected two fields"},
                                           CListChange{"CutShort", true, "it ends after 1 of the 3 samples"}),
                         [](const ::testing::TestParamInfo<CListChange>& tested) { return std::string(tested.param.pszName); });

}  // namespace
