// The trevora program driving a sampler end to end: the lines a separate trevora-sim received,
// the built-in simulator, where the port comes from, and the live exchange as printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CliTestSupport.h"
#include "serialport/LoopbackServer.h"

namespace {

// What the module sends for one rack injection without rinse.
std::vector<std::string> Injection(const std::vector<std::string>& before, const std::string& strPos) {
  // strPos is the whole command, such as "POS=120". The result is `before` and four more lines, so
  // an injection that starts with HOME and TRAY= has six, the count some tests compare instead of
  // the text.
  std::vector<std::string> lines = before;
  lines.insert(lines.end(), {strPos, "DOWN=50", "SET AUX=1", "RES AUX=1"});
  return lines;
}

// Keeps the order of the parts, so the expected lines of several vials read in the order they were
// injected.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace

class TrevoraInjectTest : public CliTest {};

// Rack 1 holds 21 vials and rack 2 holds 40, so rack 3 begins at vial 62. POS= counts from 0, over
// racks as large as the one in use: vial 62 is position 2 x 60 + 1 = 121 and is sent as POS=120,
// while vial 5 in rack 1 is sent as POS=4.
TEST_F(TrevoraInjectTest, SeveralVialsRunInOneProcessSoTheRackStateCarries) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  // The three vials must go in one command. A new process begins with HOME and TRAY= again, as the
  // tests with a single vial show, and the carried rack state would not be seen.
  const CCliResult result = Trevora({"--port", strDevice, "inject", "plasma", "62", "63", "5"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // Vial 63 is in rack 3 like vial 62: no HOME, no TRAY=. Vial 5 is in rack 1: the tray again.
  EXPECT_EQ(ReceivedLines(), Join({Injection({"HOME", "TRAY=60"}, "POS=120"), Injection({}, "POS=121"),
                                   Injection({"HOME", "TRAY=21"}, "POS=4")}));
  EXPECT_TRUE(Contains(result.strOut, "→ POS=121")) << result.strOut;
  // The expected text stops at the comma, so what follows inside the parentheses is left open.
  EXPECT_TRUE(Contains(result.strOut, "vial 63: injected (plasma, ")) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "3 vials injected")) << result.strOut;
  // --port is named as such; the simulator is not mentioned, since it was not used.
  EXPECT_FALSE(Contains(result.strErr, "built-in simulated sampler")) << result.strErr;
}

TEST_F(TrevoraInjectTest, TheExchangeIsShownLineByLineWithMillisecondsAndTheMethodsWaits) {
  // The RINSE and PUMP OFF lines, the rinse wait and the down wait come from these settings. The
  // pulse wait appears in the exchange without being set here.
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = 1;
  method.nRinseTime = 1;
  method.nDownTime = 1;
  WriteMethod("rinsed", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult result = Trevora({"--port", strDevice, "inject", "rinsed", "62"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::vector<std::string> lines = result.OutLines();
  std::vector<std::string> exchange;
  for (const std::string& strLine : lines) {
    // Keeps the lines that carry a time. Others, such as the result line for the vial, are left
    // out of the comparison.
    if (Contains(strLine, " ms ")) {
      // "   12 ms → TRAY=60": the time, right-aligned, then what happened.
      const std::size_t nMs = strLine.find(" ms ");
      // The time differs from run to run, so it is only checked that a digit stands before " ms ".
      EXPECT_NE(strLine.substr(0, nMs).find_first_of("0123456789"), std::string::npos) << strLine;
      // In "   12 ms → TRAY=60" the " ms " starts at index 5, and the text from 5 + 4 = 9 on is "→
      // TRAY=60". A wait line has two spaces in place of the arrow, and they stay in the expected
      // text.
      exchange.push_back(strLine.substr(nMs + 4));
    }
  }
  // TRAY=60 is sent twice, before the rinse and again after PUMP OFF. Each wait line stands
  // between the OK of the command it follows and the next command, so this one comparison checks
  // the place of the waits as well as the commands.
  EXPECT_EQ(exchange, (std::vector<std::string>{"→ HOME",
                                                "← OK:",
                                                "→ TRAY=60",
                                                "← OK:",
                                                "→ RINSE",
                                                "← OK:",
                                                "  rinse wait, 1 s",
                                                "→ PUMP OFF",
                                                "← OK:",
                                                "→ TRAY=60",
                                                "← OK:",
                                                "→ POS=120",
                                                "← OK:",
                                                "→ DOWN=50",
                                                "← OK:",
                                                "  down wait, 1 s",
                                                "→ SET AUX=1",
                                                "← OK:",
                                                "  pulse wait, 1 s",
                                                "→ RES AUX=1",
                                                "← OK:"}))
      << result.strOut;
  // Not a terminal: no progress bar, no colour, nothing but whole lines.
  EXPECT_FALSE(Contains(result.strOut, "\033[")) << result.strOut;
  EXPECT_FALSE(Contains(result.strOut, "\r")) << result.strOut;
}

TEST_F(TrevoraInjectTest, QuietShowsOnlyTheResult) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  const CCliResult result = Trevora({"--sim", "--quiet", "inject", "plasma", "1"});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // The notice that the simulator is in use goes to the error stream and does not count here. The
  // ASSERT also keeps front() from being called on an empty vector.
  ASSERT_EQ(result.OutLines().size(), 1u) << result.strOut;
  EXPECT_EQ(result.OutLines().front().rfind("vial 1: injected (plasma, ", 0), 0u) << result.strOut;
}

TEST_F(TrevoraInjectTest, TheBuiltInSimulatorServesWhenNoPortIsConfiguredAndSaysSoOnce) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));

  const CCliResult result = Trevora({"inject", "plasma", "22"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::vector<std::string> errLines = result.ErrLines();
  // One line in all is what "says so once" means here, and the ASSERT guards the errLines[0]
  // below.
  ASSERT_EQ(errLines.size(), 1u) << result.strErr;
  EXPECT_TRUE(Contains(errLines[0], "using the built-in simulated sampler on /dev/pts/")) << errLines[0];
  EXPECT_TRUE(Contains(errLines[0], RegistryFile())) << errLines[0];
  // Vial 22: rack 2 (40 positions), place 1, sampler position 41.
  EXPECT_TRUE(Contains(result.strOut, "→ TRAY=40")) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "→ POS=40")) << result.strOut;
  // The simulator's device is for this run only: the module wrote its settings, but no Port.
  EXPECT_EQ(RegistryPort(), "(none)");
  // Shows that the run did write the registry file, so the missing Port is not merely a missing
  // file.
  EXPECT_TRUE(Contains(ReadWholeFile(RegistryFile()), "BaudRate = 9600"));
}

TEST_F(TrevoraInjectTest, SimForcesTheSimulatorOverTheRegistrysPort) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  // This device does not exist, so a run that opened the registry's Port would fail. Exit code 0
  // therefore shows that --sim came first.
  WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nPort = \"/dev/trevora-test-no-such-port\"\n");

  const CCliResult result = Trevora({"--sim", "inject", "plasma", "1"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "--sim: using the built-in simulated sampler")) << result.strErr;
  EXPECT_EQ(RegistryPort(), "/dev/trevora-test-no-such-port");
}

TEST_F(TrevoraInjectTest, PortOptionIsForThisRunOnlyAndLeavesTheRegistrysPortAlone) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  WriteText(RegistryFile(),
            "# the lab's sampler\n[Inlets.InletKernel.Trevora]\nPort = \"/dev/trevora-test-lab-port\"\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  // Options may also come after the command, as scripts/demo passes them.
  const CCliResult result = Trevora({"inject", "plasma", "1", "--port", strDevice});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // Six lines: HOME, TRAY=, POS=, DOWN=, SET and RES. They reached the simulator behind strDevice,
  // so the option won over the registry's device, which does not exist.
  EXPECT_EQ(ReceivedLines().size(), 6u);
  EXPECT_EQ(RegistryPort(), "/dev/trevora-test-lab-port");
}

TEST_F(TrevoraInjectTest, TheRegistrysPortIsUsedWhenNoOptionNamesOne) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  // Written after StartSimulator, because the device's name is known only from then on.
  WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nPort = \"" + strDevice + "\"\n");

  const CCliResult result = Trevora({"inject", "plasma", "1"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // Vial 1 is position 0 when counted from 0, and the line expected for it is "POS=" with no
  // digit. Vial 5, by contrast, is sent as POS=4.
  EXPECT_EQ(ReceivedLines(), Injection({"HOME", "TRAY=21"}, "POS="));
  // The built-in simulator announces itself on this stream, so an empty one also shows that the
  // run did not fall back to it.
  EXPECT_EQ(result.strErr, "");
}

// Three runs of the program that pass the port on through the registry file alone: the first
// stores it, the second shows it, the third opens it.
TEST_F(TrevoraInjectTest, ConfigPortStoresThePortThatTheNextRunOpens) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult set = Trevora({"config", "--port", strDevice});
  ASSERT_EQ(set.nExit, 0) << set.strOut << set.strErr;
  EXPECT_EQ(RegistryPort(), strDevice);

  const CCliResult shown = Trevora({"config"});
  ASSERT_EQ(shown.nExit, 0) << shown.strOut << shown.strErr;
  EXPECT_TRUE(Contains(shown.strOut, RegistryFile())) << shown.strOut;
  EXPECT_TRUE(Contains(shown.strOut, "Port")) << shown.strOut;
  EXPECT_TRUE(Contains(shown.strOut, strDevice)) << shown.strOut;

  const CCliResult injected = Trevora({"inject", "plasma", "1"});
  ASSERT_EQ(injected.nExit, 0) << injected.strOut << injected.strErr;
  // The third run was given no --port, so these lines can have reached the separate simulator only
  // by way of the stored Port. A fallback to the built-in one would leave this transcript empty.
  EXPECT_EQ(ReceivedLines().size(), 6u);
}

TEST_F(TrevoraInjectTest, ConfigPortKeepsTheModulesOtherSettings) {
  // One setting in the module's own table and one in an unrelated table: writing Port must keep
  // both.
  WriteText(RegistryFile(), "[Inlets.InletKernel.Trevora]\nBaudRate = 9600\nParity = \"N\"\n\n[Other.Key]\nKeep = 1\n");
  const CCliResult result = Trevora({"config", "--port", "/dev/ttyUSB7"});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_EQ(RegistryPort(), "/dev/ttyUSB7");
  const std::string strFile = ReadWholeFile(RegistryFile());
  EXPECT_TRUE(Contains(strFile, "Parity = \"N\"")) << strFile;
  EXPECT_TRUE(Contains(strFile, "Keep = 1")) << strFile;
  // The device is not there: said, but stored all the same (the adapter may be unplugged now).
  EXPECT_TRUE(Contains(result.strErr, "/dev/ttyUSB7 is not there now")) << result.strErr;
}

TEST_F(TrevoraInjectTest, RegistryAndMethodsOptionsOverTheEnvironment) {
  // The environment names folders that hold nothing; the options name the ones that do.
  const std::string strMethods = Path("other-methods");
  // Two methods share the name "plasma" but not the racks, so the lines sent tell which folder was
  // read. With these racks vial 91 gives TRAY=90 and POS=90. With the other method it would be
  // place 30 of rack 3, position 2 x 60 + 30 = 150, sent as TRAY=60 and POS=149.
  CMethodFileSettings wide(kCliRackTypes);
  wide.nRackType[0] = wide.nRackType[1] = wide.nRackType[2] = wide.nRackType[3] = 4;
  WriteMethodFile(strMethods, "plasma", wide);
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  const std::string strRegistry = Path("other-registry.toml");
  WriteText(strRegistry, "[Inlets.InletKernel.Trevora]\nPort = \"" + strDevice + "\"\n");

  const CCliResult result = Trevora({"--registry", strRegistry, "--methods", strMethods, "inject", "plasma", "91"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // 4 x 90: vial 91 is place 1 of rack 2, sampler position 91.
  EXPECT_EQ(ReceivedLines(), Injection({"HOME", "TRAY=90"}, "POS=90"));
  // A run writes its line settings into the registry it uses. With --registry none of that may
  // reach the file the environment names, which did not exist before.
  EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

TEST_F(TrevoraInjectTest, StartUsesTheMethodsDefaultVial) {
  CMethodFileSettings method(kCliRackTypes);
  // Vial 22 is the first of rack 2, so the expected TRAY=40 and POS=40 cannot come from a run that
  // simply took vial 1, which gives TRAY=21.
  method.nDefaultVial = 22;
  WriteMethod("plasma", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult result = Trevora({"--port", strDevice, "start", "plasma"});

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_EQ(ReceivedLines(), Injection({"HOME", "TRAY=40"}, "POS=40"));
  EXPECT_TRUE(Contains(result.strOut, "vial 22 (the default vial): injected")) << result.strOut;
}

namespace {

struct CDefaultVialCase {
  const char* pszName;
  int nDefaultVial;
  // Chooses the numbering that nDefaultVial is checked against: 0 counts the vials over all racks,
  // 1 to 211, and 1 names a standard position, 1 to 10.
  int bStandards;
  const char* pszReason;  // what start says after "the method's default_vial: ", method check after "default_vial: "
};

// Must stay in the namespace of CDefaultVialCase, where GoogleTest looks for it when it prints a
// failing case.
void PrintTo(const CDefaultVialCase& vialCase, std::ostream* pStream) { *pStream << vialCase.pszName; }

}  // namespace

class TrevoraDefaultVialTest : public CliTest, public ::testing::WithParamInterface<CDefaultVialCase> {};

// The same method file goes through two commands: start must refuse it before anything is sent,
// while method check accepts it with a warning. Both are compared with the one pszReason, so they
// have to word the reason alike.
TEST_P(TrevoraDefaultVialTest, StartRefusesADefaultVialThatNoRackHoldsAndSendsNothingAndCheckWarns) {
  const CDefaultVialCase& vialCase = GetParam();
  CMethodFileSettings method(kCliRackTypes);
  method.nDefaultVial = vialCase.nDefaultVial;
  method.bStandards = vialCase.bStandards;
  WriteMethod("plasma", method);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult result = Trevora({"--port", strDevice, "start", "plasma"});

  EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, std::string("the method's default_vial: ") + vialCase.pszReason))
      << result.strErr;
  EXPECT_FALSE(Contains(result.strOut, "injected")) << result.strOut;
  // Not even HOME may have been sent, although the port was named and a simulator was listening on
  // it.
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>{});

  // The file loads as the module loads it: method check passes and names the default vial.
  const CCliResult checked = Trevora({"method", "check", "plasma"});
  EXPECT_EQ(checked.nExit, 0) << checked.strOut << checked.strErr;
  EXPECT_TRUE(Contains(checked.strErr, "trevora: warning: " + MethodsFolder() + "/plasma.tx500: default_vial: " +
                                           vialCase.pszReason))
      << checked.strErr;
  EXPECT_TRUE(Contains(checked.strOut, ": ok, a TalvaneTX500 method")) << checked.strOut;
  EXPECT_TRUE(Contains(checked.strOut, ", 1 warning\n")) << checked.strOut;
}

// The limit of 211 is the sum of the racks, 21 + 40 + 60 + 90. Vial 11 would be a good vial of
// those racks, so its refusal shows that the ten standard positions are the range in force when
// standards are on.
INSTANTIATE_TEST_SUITE_P(
    DefaultVials, TrevoraDefaultVialTest,
    ::testing::Values(
        CDefaultVialCase{"BeyondTheRacks", 500, 0,
                         "vial 500 lies beyond the racks of method plasma, which hold vials 1 to 211"},
        // The module would send POS=-6.
        CDefaultVialCase{"Negative", -5, 0, "vial -5 is not a vial: method plasma holds vials 1 to 211"},
        CDefaultVialCase{"NegativeStandard", -1, 1,
                         "vial -1 is not a vial: method plasma names standard positions 1 to 10"},
        CDefaultVialCase{"StandardBeyondTen", 11, 1, "vial 11 is not a standard position"}),
    [](const ::testing::TestParamInfo<CDefaultVialCase>& paramInfo) { return std::string(paramInfo.param.pszName); });

TEST_F(TrevoraInjectTest, StopSendsHomeAndPulseGivesTheStartPulse) {
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult stop = Trevora({"--port", strDevice, "stop"});
  ASSERT_EQ(stop.nExit, 0) << stop.strOut << stop.strErr;
  const CCliResult pulse = Trevora({"--port", strDevice, "pulse"});
  ASSERT_EQ(pulse.nExit, 0) << pulse.strOut << pulse.strErr;

  // One simulator lives through both runs, so its transcript goes on: HOME is from stop, the other
  // two lines are from pulse. A pulse in a process of its own thus sends no HOME first.
  EXPECT_EQ(ReceivedLines(), (std::vector<std::string>{"HOME", "SET AUX=1", "RES AUX=1"}));
  EXPECT_TRUE(Contains(stop.strOut, "probe sent home")) << stop.strOut;
  EXPECT_TRUE(Contains(pulse.strOut, "pulse wait, 1 s")) << pulse.strOut;
}

TEST_F(TrevoraInjectTest, ABusyPortIsExitFourWithWhatToDo) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  // Held the way a second trevora would hold it.
  const int fd = ::open(strDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // With LOCK_NB a lock that someone else holds fails the test at once instead of making it wait.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  const CCliResult result = Trevora({"--port", strDevice, "inject", "plasma", "1"});
  ::close(fd);

  EXPECT_EQ(result.nExit, 4) << result.strOut << result.strErr;
  // The holder is this test process itself, so its own process number is the one expected.
  EXPECT_TRUE(Contains(result.strErr, strDevice + ": in use by process " + std::to_string(::getpid()) + " ("))
      << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "fuser -v " + strDevice)) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "trevora ports")) << result.strErr;
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>{});
}

TEST_F(TrevoraInjectTest, ANetworkPortThatDoesNotAnswerIsExitFourWithWhatToCheck) {
  // A port of 127.0.0.1 that nobody listens on.
  unsigned nPort = 0;
  {
    // The port number comes from a listener that is gone when this block ends, so the block must
    // close before the run. While the object lived, the connection would be accepted and not
    // refused.
    const CLoopbackServer gone;
    nPort = gone.Port();
  }
  const std::string strPort = "rfc2217://127.0.0.1:" + std::to_string(nPort);

  const CCliResult result = Trevora({"--port", strPort, "stop"});
  EXPECT_EQ(result.nExit, 4) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, strPort + ": 127.0.0.1 port ")) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "refused the connection")) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "device server is on and reachable")) << result.strErr;
  EXPECT_FALSE(Contains(result.strErr, "dialout")) << "no serial port advice for a network port";
}

TEST_F(TrevoraInjectTest, PortsShowsWhoHoldsTheRegistrysPort) {
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  // `ports` is given no --port below, so the device has to be in the registry for it to be listed.
  ASSERT_EQ(Trevora({"config", "--port", strDevice}).nExit, 0);
  const int fd = ::open(strDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Run while the lock is held; the next run comes after the close. The lock is the one thing that
  // differs between the two outputs.
  const CCliResult held = Trevora({"ports"});
  ::close(fd);
  const CCliResult free = Trevora({"ports"});

  ASSERT_EQ(held.nExit, 0) << held.strOut << held.strErr;
  EXPECT_TRUE(Contains(held.strOut, "the registry's Port: " + strDevice + " (in use by process " +
                                        std::to_string(::getpid()) + " ("))
      << held.strOut;
  ASSERT_EQ(free.nExit, 0) << free.strOut << free.strErr;
  // The newline right after the device's name shows that no "(in use by process" follows it.
  EXPECT_TRUE(Contains(free.strOut, "the registry's Port: " + strDevice + "\n")) << free.strOut;
}

TEST_F(TrevoraInjectTest, ASecondTrevoraFindsThePortBusy) {
  CMethodFileSettings slow(kCliRackTypes);
  // The wait of 3 s keeps the first run, and its hold on the port, alive while the second one
  // starts. With a short wait the first could be finished by then and the second would find the
  // port free.
  slow.nDownTime = 3;
  WriteMethod("slow", slow);
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  CCliResult first;
  // The lambda fills `first` from the other thread, so `first` must not be read before join().
  std::thread holder([&] { first = Trevora({"--port", strDevice, "inject", "slow", "1"}); });
  // The first run holds the port from its first line on; wait for it.
  for (int i = 0; i < 500 && !Contains(ReadWholeFile(TranscriptFile()), "HOME"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const CCliResult second = Trevora({"--port", strDevice, "stop"});
  // Joined before the first check: `first` is complete from here on, and destroying a std::thread
  // that is still joinable would end the whole test program.
  holder.join();

  EXPECT_EQ(first.nExit, 0) << first.strOut << first.strErr;
  EXPECT_EQ(second.nExit, 4) << second.strOut << second.strErr;
  EXPECT_TRUE(Contains(second.strErr, ": in use by process ")) << second.strErr;
  EXPECT_TRUE(Contains(second.strErr, "(trevora)")) << second.strErr;
}
