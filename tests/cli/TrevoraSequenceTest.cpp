// trevora run: a sample list run in order, its summary and results file, a bad list refused
// before anything is sent, and a run that stops at a communications fault (or, with
// --keep-going, tries the port again).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "CliTestSupport.h"

class TrevoraSequenceTest : public CliTest {
 protected:
  void SetUp() override {
    WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
    CMethodFileSettings wide(kCliRackTypes);
    wide.nRackType[0] = 4;
    WriteMethod("wide racks", wide);
  }
};

TEST_F(TrevoraSequenceTest, RunsTheSamplesInOrderAndSummarisesThem) {
  WriteText(Path("batch.csv"),
            "# morning batch\n"
            "Vial,Method\n"
            "\n"
            "62,plasma\n"
            "  63 , plasma  \n"
            "# rack 1 of another method\n"
            "5,\"wide racks\"\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  CChildEnvironment environment = Environment();
  environment.Set("LC_ALL", "de_DE.UTF-8");  // a decimal comma locale must not reach the numbers

  const CCliResult result =
      Trevora({"--port", strDevice, "run", Path("batch.csv"), "--results", Path("results.csv")}, environment);

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::vector<std::string> pos = Filter(ReceivedLines(), "POS=");
  EXPECT_EQ(pos, (std::vector<std::string>{"POS=120", "POS=121", "POS=4"}));
  EXPECT_TRUE(Contains(result.strOut, "sample 2 of 3: vial 63, plasma (" + Path("batch.csv") + ":5)")) << result.strOut;
  // A line for each sample as it ends.
  const std::regex row3(R"(\nsample 3, vial 5, wide racks: injected \(\d+\.\d\d s\)\n)");
  EXPECT_TRUE(std::regex_search(result.strOut, row3)) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "3 of 3 samples injected")) << result.strOut;

  const std::vector<std::string> csv = CCliResult::SplitLines(ReadWholeFile(Path("results.csv")));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0], "sample,vial,method,result,time_s,line,command,answer");
  EXPECT_TRUE(std::regex_match(csv[1], std::regex(R"(1,62,plasma,injected,\d+\.\d\d,4,,)"))) << csv[1];
  EXPECT_TRUE(std::regex_match(csv[3], std::regex(R"(3,5,wide racks,injected,\d+\.\d\d,7,,)"))) << csv[3];
}

TEST_F(TrevoraSequenceTest, ABadLineIsAUsageErrorNamingFileAndLineAndNothingIsSent) {
  WriteText(Path("bad.csv"), "vial,method\n1,plasma\n# fine so far\n2;plasma\n3,plasma\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);

  const CCliResult result = Trevora({"--port", strDevice, "run", Path("bad.csv"), "--results", Path("results.csv")});

  EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "trevora: " + Path("bad.csv") + ":4: ")) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "vial,method")) << result.strErr;
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(Path("results.csv")));
}

// Last night's results are emptied only when this run begins: one whose port does not open keeps
// them byte for byte, and a results file made for it goes again.
TEST_F(TrevoraSequenceTest, ARunThatNeverBeginsKeepsTheResultsFileThatWasThere) {
  WriteText(Path("batch.csv"), "vial,method\n62,plasma\n63,plasma\n");
  const std::string strLastNight = "sample,vial,method,result,time_s,line,command,answer\n1,62,plasma,injected,5.01,2,,\n";
  WriteText(Path("last-night.csv"), strLastNight);

  const CCliResult kept = Trevora({"--port", Path("no-such-device"), "run", Path("batch.csv"), "--results",
                                   Path("last-night.csv")});
  EXPECT_EQ(kept.nExit, 4) << kept.strOut << kept.strErr;
  EXPECT_EQ(ReadWholeFile(Path("last-night.csv")), strLastNight);

  const CCliResult none =
      Trevora({"--port", Path("no-such-device"), "run", Path("batch.csv"), "--results", Path("new.csv")});
  EXPECT_EQ(none.nExit, 4) << none.strOut << none.strErr;
  EXPECT_FALSE(std::filesystem::exists(Path("new.csv")));

  // The run that begins writes over them.
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  const CCliResult ran = Trevora({"--port", strDevice, "run", Path("batch.csv"), "--results", Path("last-night.csv")});
  ASSERT_EQ(ran.nExit, 0) << ran.strOut << ran.strErr;
  const std::vector<std::string> csv = CCliResult::SplitLines(ReadWholeFile(Path("last-night.csv")));
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[0], "sample,vial,method,result,time_s,line,command,answer");
  EXPECT_TRUE(std::regex_match(csv[2], std::regex(R"(2,63,plasma,injected,\d+\.\d\d,3,,)"))) << csv[2];
}

TEST_F(TrevoraSequenceTest, AVialBeyondTheRacksOfItsMethodIsFoundBeforeTheRun) {
  WriteText(Path("beyond.csv"), "1,plasma\n2,plasma\n300,plasma\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  const CCliResult result = Trevora({"--port", strDevice, "run", Path("beyond.csv")});
  EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, Path("beyond.csv") + ":3: vial 300 lies beyond")) << result.strErr;
  EXPECT_EQ(ReceivedLines(), std::vector<std::string>{});
}

TEST_F(TrevoraSequenceTest, AMissingMethodIsExitOneNamingTheLine) {
  WriteText(Path("missing.csv"), "1,plasma\n2,plasmaa\n");
  const CCliResult result = Trevora({"--sim", "run", Path("missing.csv")});
  EXPECT_EQ(result.nExit, 1) << result.strOut << result.strErr;
  EXPECT_TRUE(
      Contains(result.strErr, Path("missing.csv") + ":2: no such method: " + MethodsFolder() + "/plasmaa.tx500"))
      << result.strErr;
}

TEST_F(TrevoraSequenceTest, AnEmptyListSaysSo) {
  WriteText(Path("empty.csv"), "# nothing yet\nvial,method\n\n");
  const CCliResult result = Trevora({"--sim", "run", Path("empty.csv")});
  EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "holds no samples")) << result.strErr;
}

TEST_F(TrevoraSequenceTest, TheRunStopsAtACommunicationsFaultAndSaysWhere) {
  WriteText(Path("batch.csv"), "1,plasma\n2,plasma\n3,plasma\n");
  SimulatorProcess simulator;
  // Sample 1 takes six commands (HOME, TRAY=, POS=, DOWN=, SET AUX, RES AUX); the line goes
  // during sample 2.
  const std::string strDevice = StartSimulator(simulator, {"--hangup-after", "8"});

  const CCliResult result = Trevora({"--port", strDevice, "run", Path("batch.csv"), "--results", Path("results.csv")});

  EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
  // The user message of the link, then where the run stopped.
  EXPECT_TRUE(Contains(result.strErr, "trevora: RS-232 Communications fault.")) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "the run stopped at sample 2 of 3 (vial 2, plasma, " + Path("batch.csv") + ":2)"))
      << result.strErr;
  EXPECT_TRUE(Contains(result.strOut, "\nsample 3, vial 3, plasma: not run\n")) << result.strOut;
  const std::vector<std::string> csv = CCliResult::SplitLines(ReadWholeFile(Path("results.csv")));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_TRUE(Contains(csv[1], ",injected,")) << csv[1];
  EXPECT_TRUE(Contains(csv[2], ",no_answer,")) << csv[2];
  EXPECT_EQ(csv[3], "3,3,plasma,not_run,,3,,");
}

TEST_F(TrevoraSequenceTest, KeepGoingAfterAFaultTriesThePortAgainAndSendsNothingWhileItIsGone) {
  WriteText(Path("batch.csv"), "1,plasma\n2,plasma\n3,plasma\n");
  SimulatorProcess simulator;
  // The line goes during sample 2 and its device with it.
  const std::string strDevice = StartSimulator(simulator, {"--hangup-after", "8"});

  const CCliResult result =
      Trevora({"--port", strDevice, "run", Path("batch.csv"), "--keep-going", "--results", Path("results.csv")});

  EXPECT_EQ(result.nExit, 3) << result.strOut << result.strErr;
  // Sample 3 finds the link rebuilt and the port not there: it says so, once, and nothing is sent.
  EXPECT_TRUE(Contains(result.strErr, "sample 3, vial 3, plasma: no answer: the port did not open again after the fault: " +
                                          strDevice))
      << result.strErr;
  const std::vector<std::string> csv = CCliResult::SplitLines(ReadWholeFile(Path("results.csv")));
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_TRUE(Contains(csv[2], ",no_answer,")) << csv[2];
  EXPECT_TRUE(Contains(csv[3], "3,3,plasma,no_answer,")) << csv[3];
  // Sample 3 would begin with the tray given again (HOME, TRAY=21): only sample 1's reached it.
  const std::vector<std::string> received = ReceivedLines();
  EXPECT_EQ(std::count(received.begin(), received.end(), "TRAY=21"), 1) << ::testing::PrintToString(received);
  EXPECT_LE(received.size(), 9u) << ::testing::PrintToString(received);
}

TEST_F(TrevoraSequenceTest, JsonCarriesEachSampleAsItEndsAndTheTotalsInTheResult) {
  WriteText(Path("batch.csv"), "1,plasma\n2,plasma\n");
  const CCliResult result = Trevora({"--sim", "--json", "run", Path("batch.csv")});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  const std::vector<std::string> events = JsonEvents(result.strOut);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "result\texit_code=0\tinjected=2\tno_answer=0\tnot_loaded=0\tnot_run=0\trefused=0\tsamples=2");
  const std::vector<std::string> samples = Filter(events, "sample\t");
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_TRUE(std::regex_match(samples[1], std::regex(R"(sample\tline=2\tmethod=plasma\tresult=injected\tsample=2\tseconds=[0-9.]+\tvial=2)")))
      << samples[1];
}

// Seen by strace: each row of the results file is synced to the disk (fdatasync or fsync) before
// anything more goes to the sampler, so that a power cut, not only a killed process, keeps every
// row of the samples done.
TEST_F(TrevoraSequenceTest, EachResultsRowIsOnTheDiskBeforeTheNextSampleBegins) {
  if (::access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
  }
  WriteText(Path("batch.csv"), "1,plasma\n2,plasma\n3,plasma\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  const std::string strTrace = Path("run.strace");
  // A sanitized build's leak check cannot run under ptrace; the rest of its checks can.
  CChildEnvironment environment = Environment();
  const char* pszAsan = std::getenv("ASAN_OPTIONS");
  environment.Set("ASAN_OPTIONS", std::string(pszAsan != nullptr ? pszAsan : "") + ":detect_leaks=0");

  const CCliResult result = RunProgram("/usr/bin/strace",
                                       {"-f", "-y", "-e", "trace=write,writev,pwrite64,fsync,fdatasync", "-o", strTrace,
                                        TrevoraPath(), "--port", strDevice, "run", Path("batch.csv"), "--results",
                                        Path("results.csv")},
                                       environment, 60000);

  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  ASSERT_EQ(CCliResult::SplitLines(ReadWholeFile(Path("results.csv"))).size(), 4u);
  const std::string strResults = "<" + std::filesystem::canonical(Path("results.csv")).string() + ">";
  std::ifstream trace(strTrace);
  int nRows = 0;
  bool bUnsynced = false;
  for (std::string strLine; std::getline(trace, strLine);) {
    const bool bResults = Contains(strLine, strResults);
    if (bResults && (Contains(strLine, " fdatasync(") || Contains(strLine, " fsync("))) {
      bUnsynced = false;
    } else if (bResults && Contains(strLine, " write")) {
      EXPECT_FALSE(bUnsynced) << "written again before the last row was synced: " << strLine;
      bUnsynced = true;
      ++nRows;
    } else if (Contains(strLine, "</dev/pts/") && Contains(strLine, " write")) {
      EXPECT_FALSE(bUnsynced) << "the sampler was given a command before the last row was synced: " << strLine;
    }
  }
  EXPECT_EQ(nRows, 3);  // three rows, the heading written with the first
  EXPECT_FALSE(bUnsynced) << "the last row was never synced";
}
