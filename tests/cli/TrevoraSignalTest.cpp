// The trevora program cut short by real signals while it talks to trevora-sim in another process:
// the exchange under way finishes, the sampler is made safe ("RES AUX=1", "PUMP OFF", "HOME" as
// needed), the port is free again, the results file holds the rows done, the JSON stream still
// ends with its result and the exit is 128 + the signal. A second signal ends it at once; one
// that was ignored when the program started (nohup, trap '') stays ignored. Ctrl-Z (SIGTSTP)
// cuts the command short the same way, then the program stops itself until SIGCONT. Output
// that cannot be written (a closed pipe, a full disk) stops it the same way, never silently.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "CliTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

struct CSignalCase {
  const char* pszName;
  int bRinse;
  int nRinseTime;
  int nDownTime;
  Lines command;        // after --json --port DEVICE
  const char* pszAt;    // the line the simulator receives before the signal goes
  int nSignal;
  Lines received;       // every line the simulator received, in order
  const char* pszState; // the sampler's state at the end
  const char* pszEvent; // the event that reports the call
  Lines launcher = {};  // starts the program with the signal ignored (nohup): it must not interrupt
};

void PrintTo(const CSignalCase& signalCase, std::ostream* pStream) { *pStream << signalCase.pszName; }

const Lines kToVial62 = {"HOME", "TRAY=60", "POS=120", "DOWN=50"};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace

class TrevoraSignalFixture : public CliTest {
 protected:
  // The port is free for the next program at once: a stop opens it and homes the probe.
  void ExpectThePortFree(const std::string& strDevice) const {
    const CCliResult next = Trevora({"--port", strDevice, "stop"}, 20000);
    EXPECT_EQ(next.nExit, 0) << next.strOut << next.strErr;
  }
};

class TrevoraSignalTest : public TrevoraSignalFixture, public ::testing::WithParamInterface<CSignalCase> {};

TEST_P(TrevoraSignalTest, TheSamplerIsMadeSafeAndTheExitSaysWhichSignal) {
  const CSignalCase& signalCase = GetParam();
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = signalCase.bRinse;
  method.nRinseTime = signalCase.nRinseTime;
  method.nDownTime = signalCase.nDownTime;
  WriteMethod("slow", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  Lines args = signalCase.launcher;
  const bool bIgnored = !args.empty();
  args.push_back(TrevoraPath());
  args.insert(args.end(), {"--json", "--port", strDevice});
  args.insert(args.end(), signalCase.command.begin(), signalCase.command.end());
  CCliChild child;
  ASSERT_TRUE(child.Start(args.front(), Lines(args.begin() + 1, args.end()), Environment()));
  ASSERT_TRUE(WaitForReceived(signalCase.pszAt)) << "the sampler never received " << signalCase.pszAt;
  child.Signal(signalCase.nSignal);
  // Well inside the method's waits of 30 s: the program does not sit them out.
  const CCliResult result = child.Finish(15000);

  // A signal ignored from the start leaves the call to run to its end.
  const int nExit = bIgnored ? 0 : 128 + signalCase.nSignal;
  EXPECT_EQ(result.nExit, nExit) << result.strOut << result.strErr;
  EXPECT_EQ(ReceivedLines(), signalCase.received);
  EXPECT_EQ(FinalSamplerState(), signalCase.pszState);
  EXPECT_EQ(Contains(result.strErr, "interrupted by SIG" + std::string(sigabbrev_np(signalCase.nSignal))), !bIgnored)
      << result.strErr;
  const std::vector<std::string> events = JsonEvents(result.strOut);
  const std::vector<std::string> reports = Filter(events, std::string(signalCase.pszEvent) + "\t");
  ASSERT_EQ(reports.size(), 1u) << result.strOut;
  EXPECT_TRUE(Contains(reports[0], bIgnored ? "result=injected" : "result=interrupted")) << reports[0];
  EXPECT_EQ(Contains(reports[0], "signal=" + std::to_string(signalCase.nSignal)), !bIgnored) << reports[0];
  const CCliResult checked = ValidateJsonStream(result.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=" + std::to_string(nExit) + " ", 0), 0u)
      << checked.strOut << checked.strErr;
  ExpectThePortFree(strDevice);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TrevoraSignalTest,
    ::testing::Values(
        // The probe comes out of the vial.
        CSignalCase{"DownWaitSigint", 0, 0, 30, {"inject", "slow", "62"}, "DOWN=50", SIGINT,
                    Join({kToVial62, {"HOME"}}), "aux=0 pump=0 down=0 home=1", "injection"},
        // The pump stops before the probe goes home.
        CSignalCase{"RinseWaitSigterm", 1, 30, 0, {"inject", "slow", "62"}, "RINSE", SIGTERM,
                    {"HOME", "TRAY=60", "RINSE", "PUMP OFF", "HOME"}, "aux=0 pump=0 down=0 home=1", "injection"},
        // The output is reset inside the pulse's second.
        CSignalCase{"PulseSighup", 0, 0, 0, {"pulse"}, "SET AUX=1", SIGHUP, {"SET AUX=1", "RES AUX=1", "HOME"},
                    "aux=0 pump=0 down=0 home=1", "pulse"},
        // Ctrl-\ inside the start pulse of an injection: the output is reset and the probe goes home.
        CSignalCase{"PulseOfAnInjectionSigquit", 0, 0, 0, {"inject", "slow", "62"}, "SET AUX=1", SIGQUIT,
                    Join({kToVial62, {"SET AUX=1", "RES AUX=1", "HOME"}}), "aux=0 pump=0 down=0 home=1", "injection"},
        // --no-home: the output is reset and the probe stays where it is.
        CSignalCase{"PulseOfAnInjectionNoHome", 0, 0, 0, {"--no-home", "inject", "slow", "62"}, "SET AUX=1", SIGINT,
                    Join({kToVial62, {"SET AUX=1", "RES AUX=1"}}), "aux=0 pump=0 down=1 home=0", "injection"},
        // Started under nohup: SIGHUP stays ignored, the injection goes on to its start pulse.
        CSignalCase{"NohupDownWaitSighup", 0, 0, 2, {"inject", "slow", "62"}, "DOWN=50", SIGHUP,
                    Join({kToVial62, {"SET AUX=1", "RES AUX=1"}}), "aux=0 pump=0 down=1 home=0", "injection",
                    {"nohup"}},
        // A shell's trap '' INT (as for a background job): Ctrl-C stays ignored.
        CSignalCase{"TrappedSigintDownWait", 0, 0, 2, {"inject", "slow", "62"}, "DOWN=50", SIGINT,
                    Join({kToVial62, {"SET AUX=1", "RES AUX=1"}}), "aux=0 pump=0 down=1 home=0", "injection",
                    {"/bin/bash", "-c", "trap '' INT; exec \"$@\"", "bash"}},
        // The SIGQUIT that a shell ignores for a background job stays ignored too.
        CSignalCase{"TrappedSigquitDownWait", 0, 0, 2, {"inject", "slow", "62"}, "DOWN=50", SIGQUIT,
                    Join({kToVial62, {"SET AUX=1", "RES AUX=1"}}), "aux=0 pump=0 down=1 home=0", "injection",
                    {"/bin/bash", "-c", "trap '' QUIT; exec \"$@\"", "bash"}}),
    [](const ::testing::TestParamInfo<CSignalCase>& paramInfo) { return std::string(paramInfo.param.pszName); });

class TrevoraRunSignalTest : public TrevoraSignalFixture {};

TEST_F(TrevoraRunSignalTest, AnInterruptedRunKeepsTheRowsDoneAndEndsItsStreamWithTheResult) {
  WriteMethod("quick", CMethodFileSettings(kCliRackTypes));
  CMethodFileSettings slow(kCliRackTypes);
  slow.nDownTime = 30;
  WriteMethod("slow", slow);
  WriteText(Path("batch.csv"), "62,quick\n63,quick\n64,slow\n65,quick\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  CCliChild child;
  ASSERT_TRUE(StartTrevora(child, {"--json", "--port", strDevice, "run", Path("batch.csv"), "--results",
                                   Path("results.csv")}));
  // The third sample's down wait.
  ASSERT_TRUE(WaitForReceived("DOWN=50", 3));
  // The rows of the samples done are in the file while the program still runs.
  const std::vector<std::string> early = CCliResult::SplitLines(ReadWholeFile(Path("results.csv")));
  child.Signal(SIGINT);
  const CCliResult result = child.Finish(15000);

  EXPECT_EQ(result.nExit, 130) << result.strOut << result.strErr;
  ASSERT_EQ(early.size(), 3u) << ReadWholeFile(Path("results.csv"));
  const std::vector<std::string> csv = CCliResult::SplitLines(ReadWholeFile(Path("results.csv")));
  ASSERT_EQ(csv.size(), 4u) << ReadWholeFile(Path("results.csv"));
  EXPECT_EQ(csv[0], "sample,vial,method,result,time_s,line,command,answer");
  EXPECT_EQ(csv[1].rfind("1,62,quick,injected,", 0), 0u) << csv[1];
  EXPECT_EQ(csv[2].rfind("2,63,quick,injected,", 0), 0u) << csv[2];
  EXPECT_EQ(csv[3].rfind("3,64,slow,interrupted,", 0), 0u) << csv[3];
  EXPECT_EQ(FinalSamplerState(), "aux=0 pump=0 down=0 home=1");
  // The fourth sample never reached the sampler: the last line is the safe stop's HOME.
  const std::vector<std::string> received = ReceivedLines();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(std::count(received.begin(), received.end(), "DOWN=50"), 3);
  EXPECT_EQ(received.back(), "HOME");
  const std::vector<std::string> events = JsonEvents(result.strOut);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(Contains(events.back(), "exit_code=130")) << events.back();
  EXPECT_TRUE(Contains(events.back(), "injected=2")) << events.back();
  EXPECT_TRUE(Contains(events.back(), "not_run=1")) << events.back();
  EXPECT_TRUE(Contains(events.back(), "stopped_at=3")) << events.back();
  const CCliResult checked = ValidateJsonStream(result.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=130 ", 0), 0u) << checked.strOut << checked.strErr;
  ExpectThePortFree(strDevice);
}

TEST_F(TrevoraRunSignalTest, ASecondInterruptionExitsAtOnceAndSaysWhatMayBeLeftSet) {
  SimulatorProcess simulator;
  // Each answer comes 3 s late: the program is waiting for the answer to SET AUX=1.
  const std::string strDevice = StartSimulator(simulator, {"--delay", "3000"});

  CCliChild child;
  ASSERT_TRUE(StartTrevora(child, {"--port", strDevice, "pulse"}));
  ASSERT_TRUE(WaitForReceived("SET AUX=1"));
  child.Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  child.Signal(SIGINT);
  const CCliResult result = child.Finish(15000);

  EXPECT_EQ(result.nExit, 130) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "interrupted again: exiting at once; the auxiliary output may be set\n"
                                      "         `trevora pulse` ends with RES AUX=1"))
      << result.strErr;
  // Nothing more was sent: the program did not wait for the answer, nor make the sampler safe.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(ReceivedLines(), Lines{"SET AUX=1"});
}

TEST_F(TrevoraRunSignalTest, CtrlZInsideThePulseMakesTheSamplerSafeThenStopsTheJobUntilItContinues) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  CCliChild child;
  ASSERT_TRUE(StartTrevora(child, {"--json", "--port", strDevice, "inject", "plasma", "62"}));
  ASSERT_TRUE(WaitForReceived("SET AUX=1"));
  child.Signal(SIGTSTP);
  ASSERT_TRUE(child.WaitUntilStopped(15000)) << "the program never stopped itself";

  // While the job is stopped the pulse has already ended, the probe is home and the port is
  // free: nothing is held at the sampler for as long as the job stays stopped.
  EXPECT_EQ(ReceivedLines(), Join({kToVial62, {"SET AUX=1", "RES AUX=1", "HOME"}}));
  EXPECT_EQ(FinalSamplerState(), "aux=0 pump=0 down=0 home=1");
  ExpectThePortFree(strDevice);

  child.Signal(SIGCONT);
  const CCliResult result = child.Finish(15000);
  EXPECT_EQ(result.nExit, 128 + SIGTSTP) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "interrupted by SIGTSTP")) << result.strErr;
  const std::vector<std::string> reports = Filter(JsonEvents(result.strOut), "injection\t");
  ASSERT_EQ(reports.size(), 1u) << result.strOut;
  EXPECT_TRUE(Contains(reports[0], "result=interrupted")) << reports[0];
  EXPECT_TRUE(Contains(reports[0], "signal=" + std::to_string(SIGTSTP))) << reports[0];
  const CCliResult checked = ValidateJsonStream(result.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=" + std::to_string(128 + SIGTSTP) + " ", 0), 0u)
      << checked.strOut << checked.strErr;
}

namespace {

struct COutputCase {
  const char* pszName;
  Lines command;  // after --port DEVICE
  CChildOutput output;  // /dev/full, a pipe closed before the program starts, or no descriptor at all
  const char* pszError;
  Lines received;
};

void PrintTo(const COutputCase& outputCase, std::ostream* pStream) { *pStream << outputCase.pszName; }

const CChildOutput kFullDisk = CChildOutput::ToFile("/dev/full");
const CChildOutput kClosedPipe = CChildOutput::ToClosedPipe();
const CChildOutput kNoDescriptor = CChildOutput::ToClosedDescriptor();

}  // namespace

class TrevoraOutputFailureTest : public CliTest, public ::testing::WithParamInterface<COutputCase> {};

TEST_P(TrevoraOutputFailureTest, IsSaidOnStandardErrorTheSamplerLeftSafeAndTheExitNonZero) {
  const COutputCase& outputCase = GetParam();
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  Lines args{"--port", strDevice};
  args.insert(args.end(), outputCase.command.begin(), outputCase.command.end());
  const CCliResult result = RunProgram(TrevoraPath(), args, Environment(), 20000, outputCase.output);

  // Exit 6 (output not written), not death by SIGPIPE (141) and not success.
  EXPECT_EQ(result.nExit, 6) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, std::string("cannot write to standard output: ") + outputCase.pszError))
      << result.strErr;
  EXPECT_EQ(ReceivedLines(), outputCase.received);
  EXPECT_TRUE(Contains(FinalSamplerState(), "aux=0")) << FinalSamplerState();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TrevoraOutputFailureTest,
    ::testing::Values(
        // The first line shown names the port as it opens: nothing reaches the sampler.
        COutputCase{"ClosedPipePulse", {"pulse"}, kClosedPipe, "Broken pipe", {}},
        COutputCase{"FullDiskPulse", {"pulse"}, kFullDisk, "No space left on device", {}},
        // A closed standard output stays closed: the port opened after it never takes its place,
        // which would send the sampler every line shown.
        COutputCase{"ClosedDescriptorPulse", {"pulse"}, kNoDescriptor, "Bad file descriptor", {}},
        COutputCase{"ClosedDescriptorInject", {"inject", "plasma", "62"}, kNoDescriptor, "Bad file descriptor", {}},
        // JSON says where the sampler is before the port opens.
        COutputCase{
            "FullDiskJsonInject", {"--json", "inject", "plasma", "62"}, kFullDisk, "No space left on device", {}},
        COutputCase{"ClosedPipeJsonInject", {"--json", "inject", "plasma", "62"}, kClosedPipe, "Broken pipe", {}},
        // A command that never talks to the sampler fails the same way, and so do the help and the version.
        COutputCase{"FullDiskJsonMethodList", {"--json", "method", "list"}, kFullDisk, "No space left on device", {}},
        COutputCase{"FullDiskHelp", {"--help"}, kFullDisk, "No space left on device", {}},
        COutputCase{"FullDiskCommandHelp", {"inject", "--help"}, kFullDisk, "No space left on device", {}},
        COutputCase{"ClosedDescriptorVersion", {"--version"}, kNoDescriptor, "Bad file descriptor", {}}),
    [](const ::testing::TestParamInfo<COutputCase>& paramInfo) { return std::string(paramInfo.param.pszName); });

TEST_F(TrevoraRunSignalTest, AReaderThatQuitsDuringTheDownWaitStopsTheInjectionSafely) {
  CMethodFileSettings method(kCliRackTypes);
  method.nDownTime = 2;
  WriteMethod("plasma", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  // As a person's pipe does it: the reader (head, a pager) quits while the probe is down.
  const CCliResult result = RunProgram(
      "/bin/bash",
      {"-c", "\"$0\" --port \"$1\" inject plasma 62 | sed '/down wait/q'; exit ${PIPESTATUS[0]}", TrevoraPath(),
       strDevice},
      Environment(), 20000);

  EXPECT_EQ(result.nExit, 6) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strOut, "down wait, 2 s")) << result.strOut;
  EXPECT_TRUE(Contains(result.strErr, "cannot write to standard output: Broken pipe")) << result.strErr;
  // The first line after the wait fails as the start pulse begins: the pulse is cut short, the
  // output reset, the probe sent home.
  EXPECT_EQ(ReceivedLines(), Join({kToVial62, {"SET AUX=1", "RES AUX=1", "HOME"}}));
  EXPECT_EQ(FinalSamplerState(), "aux=0 pump=0 down=0 home=1");
}

TEST_F(TrevoraRunSignalTest, AResultsFileThatCannotBeWrittenStopsTheRunSafely) {
  WriteMethod("quick", CMethodFileSettings(kCliRackTypes));
  std::string strList;
  for (int i = 0; i < 100; ++i) {
    strList += std::to_string(i % 20 + 1) + ",quick\n";
  }
  WriteText(Path("batch.csv"), strList);
  SimulatorProcess simulator;
  // Every sample is refused at its tray, at once; --keep-going goes on with the next.
  const std::string strDevice = StartSimulator(simulator, {"--refuse", "TRAY="});

  // Files of this program may not grow past 1 KiB: the results file fills up some 25 rows in, as
  // a full disk would stop it (the write fails with EFBIG; SIGXFSZ ignored as SIGPIPE is).
  const CCliResult result = RunProgram(
      "/bin/bash",
      {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" --port \"$1\" run \"$2\" --keep-going --results \"$3\"",
       TrevoraPath(), strDevice, Path("batch.csv"), Path("results.csv")},
      Environment(), 30000);

  EXPECT_EQ(result.nExit, 6) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "cannot write the results to " + Path("results.csv") + ": File too large"))
      << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "the sampler was made safe")) << result.strErr;
  // The file holds whole rows only, in order, up to the one that did not fit.
  const std::string strResults = ReadWholeFile(Path("results.csv"));
  ASSERT_FALSE(strResults.empty());
  EXPECT_EQ(strResults.back(), '\n');
  const std::vector<std::string> rows = CCliResult::SplitLines(strResults);
  ASSERT_GT(rows.size(), 2u);
  EXPECT_LT(rows.size(), 101u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].rfind(std::to_string(i) + "," + std::to_string((i - 1) % 20 + 1) + ",quick,refused,", 0), 0u)
        << rows[i];
  }
  const std::vector<std::string> received = ReceivedLines();
  // The run stopped where the file filled up, not at its end, and the probe was sent home.
  EXPECT_LT(std::count(received.begin(), received.end(), "TRAY=21"), 3 * 100);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), "HOME");
  EXPECT_EQ(FinalSamplerState(), "aux=0 pump=0 down=0 home=1");
}

TEST_F(TrevoraRunSignalTest, AResultsFileRemovedDuringTheRunStopsItSafelyInsteadOfLosingTheRows) {
  CMethodFileSettings slow(kCliRackTypes);
  slow.nDownTime = 2;
  WriteMethod("slow", slow);
  WriteText(Path("batch.csv"), "62,slow\n63,slow\n64,slow\n");
  // What goes during the first sample: the results file, or the folder that holds it.
  const struct {
    const char* pszName;
    std::string strRemoved;
  } cases[] = {{"the file", Path("night/results.csv")}, {"its folder", Path("night")}};
  for (const auto& removal : cases) {
    SCOPED_TRACE(removal.pszName);
    std::filesystem::create_directories(Path("night"));
    std::filesystem::remove(TranscriptFile());
    SimulatorProcess simulator;
    const std::string strDevice = StartSimulator(simulator);

    CCliChild child;
    ASSERT_TRUE(StartTrevora(child, {"--port", strDevice, "run", Path("batch.csv"), "--results",
                                     Path("night/results.csv")}));
    ASSERT_TRUE(WaitForReceived("DOWN=50"));
    std::filesystem::remove_all(removal.strRemoved);
    const CCliResult result = child.Finish(20000);

    EXPECT_EQ(result.nExit, 6) << result.strOut << result.strErr;
    EXPECT_TRUE(Contains(result.strErr, "cannot write the results to " + Path("night/results.csv") +
                                            ": the file was removed during the run"))
        << result.strErr;
    EXPECT_TRUE(Contains(result.strErr, "the sampler was made safe")) << result.strErr;
    EXPECT_FALSE(Contains(result.strOut + result.strErr, "results written to")) << result.strOut;
    // The first sample ended; the run stopped there with the probe home.
    const std::vector<std::string> received = ReceivedLines();
    EXPECT_EQ(std::count(received.begin(), received.end(), "DOWN=50"), 1) << ::testing::PrintToString(received);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), "HOME");
    EXPECT_EQ(FinalSamplerState(), "aux=0 pump=0 down=0 home=1");
    std::filesystem::remove_all(Path("night"));
  }
}

// A sampler that refuses the safe stop's PUMP OFF after Ctrl-C in the rinse wait: the pump may
// still run, so the exit is that of a refusal (5), not 130, and the result still names the signal.
TEST_F(TrevoraSignalFixture, ASafeStopTheSamplerRefusesIsTheExitOfARefusal) {
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = 1;
  method.nRinseTime = 30;
  WriteMethod("slow", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, {"--refuse", "PUMP OFF"});

  CCliChild child;
  ASSERT_TRUE(StartTrevora(child, {"--json", "--port", strDevice, "inject", "slow", "62"}));
  ASSERT_TRUE(WaitForReceived("RINSE"));
  child.Signal(SIGINT);
  const CCliResult result = child.Finish(15000);

  EXPECT_EQ(result.nExit, 5) << result.strOut << result.strErr;
  EXPECT_EQ(ReceivedLines(), (Lines{"HOME", "TRAY=60", "RINSE", "PUMP OFF", "PUMP OFF", "PUMP OFF"}));
  EXPECT_EQ(FinalSamplerState(), "aux=0 pump=1 down=0 home=1");
  EXPECT_TRUE(Contains(result.strErr, "the sampler may not be safe: PUMP OFF refused: the sampler answered \"NO:\"; "
                                      "the rinse pump may be running"))
      << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "SIGINT interrupted the run, but the sampler could not be made safe: exit 5, not 130"))
      << result.strErr;
  const CCliResult checked = ValidateJsonStream(result.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=5 ", 0), 0u) << checked.strOut << checked.strErr;
  const std::vector<std::string> results = Filter(JsonEvents(result.strOut), "result\t");
  ASSERT_EQ(results.size(), 1u) << result.strOut;
  EXPECT_TRUE(Contains(results[0], "signal=2")) << results[0];
}
