// A sampler that answers but does not acknowledge: the sequence ends at the refused command,
// nothing after it reaches the sampler but the "RES AUX=1" that ends a refused start pulse, and
// text, JSON, the results file and the exit code all say "refused", name the command, and say
// what may still be set at the sampler.

#include <gtest/gtest.h>

#include <algorithm>

#include "CliTestSupport.h"

namespace {

struct CRefusalCase {
  const char* pszName;
  std::vector<std::string> simulatorArgs;
  std::vector<std::string> command;  // after --json --port DEVICE
  std::vector<std::string> received;  // every line the simulator received, in order
  const char* pszRefused;             // the command named as refused
  const char* pszAnswer;              // what the sampler answered to it
  const char* pszAfter;               // what the text says of the lines sent after it
  const char* pszLeft = "";           // what may still be set, as JSON's "left" says it
  const char* pszLeftText = nullptr;  // what the text says of it; none when nothing is left
  const char* pszState = "aux=0";     // in the sampler's final state
  const char* pszAnswerShown = nullptr;  // the answer as the text shows it, when not as it is
};

void PrintTo(const CRefusalCase& refusal, std::ostream* pStream) { *pStream << refusal.pszName; }

std::vector<std::string> Three(const std::string& strLine) { return {strLine, strLine, strLine}; }

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace

class TrevoraRefusalTest : public CliTest, public ::testing::WithParamInterface<CRefusalCase> {};

TEST_P(TrevoraRefusalTest, EndsAtTheRefusedCommandAndSaysWhich) {
  const CRefusalCase& refusal = GetParam();
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, refusal.simulatorArgs);

  std::vector<std::string> args{"--port", strDevice};
  args.insert(args.end(), refusal.command.begin(), refusal.command.end());
  const CCliResult text = Trevora(args);
  EXPECT_EQ(text.nExit, 5) << text.strOut << text.strErr;
  EXPECT_EQ(ReceivedLines(), refusal.received);
  EXPECT_TRUE(Contains(text.strErr, std::string("refused: ") + refusal.pszRefused +
                                        " was not acknowledged after 3 sends (the sampler answered \"" +
                                        (refusal.pszAnswerShown != nullptr ? refusal.pszAnswerShown : refusal.pszAnswer) +
                                        "\"); " + refusal.pszAfter))
      << text.strErr;
  // Whatever the sampler sent, the terminal gets no control character or direction mark from it.
  for (const char* pszRaw : {"\x1b", "\xC2\x9B", "\xE2\x80\xAE"}) {
    EXPECT_FALSE(Contains(text.strOut + text.strErr, pszRaw)) << text.strOut << text.strErr;
  }
  EXPECT_FALSE(Contains(text.strOut, "injected (")) << text.strOut;
  // The output is left set only when its reset is what was refused, and then the text says so.
  EXPECT_TRUE(Contains(FinalSamplerState(), refusal.pszState)) << FinalSamplerState();
  if (refusal.pszLeftText != nullptr) {
    EXPECT_TRUE(Contains(text.strErr, refusal.pszLeftText)) << text.strErr;
  } else {
    EXPECT_FALSE(Contains(text.strErr, " may ")) << text.strErr;
  }

  args.insert(args.begin(), "--json");
  const CCliResult json = Trevora(args);
  EXPECT_EQ(json.nExit, 5) << json.strOut << json.strErr;
  const std::vector<std::string> events = JsonEvents(json.strOut);
  ASSERT_FALSE(events.empty());
  const std::vector<std::string> refusedEvents = Filter(events, "refused\t");
  ASSERT_EQ(refusedEvents.size(), 1u) << json.strOut;
  EXPECT_EQ(refusedEvents[0], std::string("refused\tanswer=") + refusal.pszAnswer + "\tcommand=" + refusal.pszRefused);
  const std::string strOutcome = std::string("answer=") + refusal.pszAnswer + "\tcommand=" + refusal.pszRefused;
  // A single command's event is named after it; an injection's is "injection".
  const std::string strEvent = refusal.command[0] == "inject" ? "injection" : refusal.command[0];
  const std::vector<std::string> injections = Filter(events, strEvent + "\t");
  ASSERT_EQ(injections.size(), 1u) << json.strOut;
  EXPECT_TRUE(Contains(injections[0], strOutcome)) << injections[0];
  EXPECT_TRUE(Contains(injections[0], "result=refused")) << injections[0];
  EXPECT_TRUE(Contains(injections[0], std::string("\tleft=") + refusal.pszLeft + "\t")) << injections[0];
  EXPECT_EQ(events.back().rfind("result\texit_code=5", 0), 0u) << events.back();
  const CCliResult checked = ValidateJsonStream(json.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=5 ", 0), 0u) << checked.strOut << checked.strErr;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TrevoraRefusalTest,
    ::testing::Values(
        // No DOWN=, no pulse: the probe never goes down at the wrong place.
        CRefusalCase{"RefusedPosition",
                     {"--refuse", "POS="},
                     {"inject", "plasma", "62"},
                     Join({{"HOME", "TRAY=60"}, Three("POS=120")}),
                     "POS=120",
                     "NO:",
                     "nothing after it was sent"},
        // The output is reset all the same.
        CRefusalCase{"RefusedPulse",
                     {"--refuse", "SET AUX"},
                     {"pulse"},
                     Join({Three("SET AUX=1"), {"RES AUX=1"}}),
                     "SET AUX=1",
                     "NO:",
                     "after it only RES AUX=1 was sent"},
        // In an injection the probe stays in the vial.
        CRefusalCase{"RefusedPulseOfAnInjection",
                     {"--refuse", "SET AUX"},
                     {"inject", "plasma", "62"},
                     Join({{"HOME", "TRAY=60", "POS=120", "DOWN=50"}, Three("SET AUX=1"), {"RES AUX=1"}}),
                     "SET AUX=1",
                     "NO:",
                     "after it only RES AUX=1 was sent",
                     "the probe may be down",
                     "the probe may be down (`trevora stop` sends it home)",
                     "aux=0 pump=0 down=1"},
        // The output stays set, and the text says how to reset it.
        CRefusalCase{"RefusedResetOfThePulse",
                     {"--refuse", "RES AUX"},
                     {"pulse"},
                     Join({{"SET AUX=1"}, Three("RES AUX=1")}),
                     "RES AUX=1",
                     "NO:",
                     "nothing after it was sent",
                     "the auxiliary output may be set",
                     "the auxiliary output may still be set (`trevora send \"RES AUX=1\"` or `trevora pulse` resets it)",
                     "aux=1"},
        CRefusalCase{"RefusedResetOfAnInjection",
                     {"--refuse", "RES AUX"},
                     {"inject", "plasma", "62"},
                     Join({{"HOME", "TRAY=60", "POS=120", "DOWN=50", "SET AUX=1"}, Three("RES AUX=1")}),
                     "RES AUX=1",
                     "NO:",
                     "nothing after it was sent",
                     "the auxiliary output may be set and the probe may be down",
                     "the auxiliary output may still be set (`trevora send \"RES AUX=1\"` or `trevora pulse` resets "
                     "it); the probe may be down",
                     "aux=1 pump=0 down=1"},
        CRefusalCase{"EveryAnswerLowerCase",
                     {"--lower"},
                     {"inject", "plasma", "62"},
                     Three("HOME"),
                     "HOME",
                     "ok:",
                     "nothing after it was sent"},
        // An answer that would clear the screen, start a C1 escape and turn the line right to left:
        // the text shows its bytes, JSON keeps it as it came.
        CRefusalCase{"ControlCodesInTheAnswer",
                     {"--error-reply", "\\x1b[2J\\xC2\\x9B31mX\\xE2\\x80\\xAEY"},
                     {"stop"},
                     Three("HOME"),
                     "HOME",
                     "\x1b[2J\xC2\x9B" "31mX\xE2\x80\xAEY",
                     "nothing after it was sent",
                     "",
                     nullptr,
                     "aux=0",
                     "\\x1b[2J\\xc2\\x9b31mX\\xe2\\x80\\xaeY"},
        CRefusalCase{
            "RefusedHomeOfStop", {"--refuse", "HOME"}, {"stop"}, Three("HOME"), "HOME", "NO:", "nothing after it was sent"}),
    [](const ::testing::TestParamInfo<CRefusalCase>& paramInfo) { return std::string(paramInfo.param.pszName); });

class TrevoraRefusalRunTest : public CliTest {};

TEST_F(TrevoraRefusalRunTest, ARefusalInARunOfThreeLeavesTheLaterVialsUntouched) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  // Vial 62 (rack 3), vial 5 (rack 1: the tray of 21 is announced), vial 63 (rack 3 again).
  WriteText(Path("batch.csv"), "62,plasma\n5,plasma\n63,plasma\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, {"--refuse", "TRAY=21"});

  const CCliResult result = Trevora({"--port", strDevice, "run", Path("batch.csv"), "--results", Path("results.csv")});

  EXPECT_EQ(result.nExit, 5) << result.strOut << result.strErr;
  EXPECT_EQ(ReceivedLines(), Join({{"HOME", "TRAY=60", "POS=120", "DOWN=50", "SET AUX=1", "RES AUX=1", "HOME"},
                                   Three("TRAY=21")}));
  EXPECT_TRUE(Contains(result.strErr, "the run stopped at sample 2 of 3")) << result.strErr;
  const std::vector<std::string> csv = CCliResult::SplitLines(ReadWholeFile(Path("results.csv")));
  ASSERT_EQ(csv.size(), 4u) << ReadWholeFile(Path("results.csv"));
  EXPECT_TRUE(Contains(csv[1], "1,62,plasma,injected,")) << csv[1];
  EXPECT_TRUE(Contains(csv[2], "2,5,plasma,refused,")) << csv[2];
  EXPECT_TRUE(Contains(csv[2], ",2,TRAY=21,NO:")) << csv[2];
  EXPECT_EQ(csv[3], "3,63,plasma,not_run,,3,,");

  // --keep-going runs the third all the same.
  const CCliResult going =
      Trevora({"--port", strDevice, "run", Path("batch.csv"), "--keep-going", "--results", Path("results.csv")});
  EXPECT_EQ(going.nExit, 5) << going.strOut << going.strErr;
  EXPECT_TRUE(Contains(ReadWholeFile(Path("results.csv")), "3,63,plasma,injected,"))
      << ReadWholeFile(Path("results.csv"));
}

namespace {

// inject with several vials ends with the summary a run ends with: on standard output how many
// of how many were injected, the first that did not inject named, and the same counts in JSON.
struct CSummaryCase {
  const char* pszName;
  std::vector<std::string> command;  // after --port DEVICE; the list is DIR/batch.csv
  int nExit;
  const char* pszSummary;      // the summary line on standard output
  const char* pszWhere;        // what standard error says of the refused vial's place
  const char* pszCounts;       // the JSON result's counts
  bool bLastVialRun;           // vial 63 reached the sampler
};

void PrintTo(const CSummaryCase& c, std::ostream* pStream) { *pStream << c.pszName; }

}  // namespace

class TrevoraSummaryTest : public CliTest, public ::testing::WithParamInterface<CSummaryCase> {};

TEST_P(TrevoraSummaryTest, SaysHowManyOfHowManyAndWhereTheFirstFailureWas) {
  const CSummaryCase& c = GetParam();
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  // Vial 5 is in rack 1: its tray is refused. Vials 62 and 63 are in rack 3.
  WriteText(Path("batch.csv"), "62,plasma\n5,plasma\n63,plasma\n");
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator, {"--refuse", "TRAY=21"});
  std::vector<std::string> args{"--port", strDevice};
  for (const std::string& strArg : c.command) {
    args.push_back(strArg == "DIR/batch.csv" ? Path("batch.csv") : strArg);
  }

  const CCliResult text = Trevora(args);
  EXPECT_EQ(text.nExit, c.nExit) << text.strOut << text.strErr;
  const std::vector<std::string> out = text.OutLines();
  ASSERT_FALSE(out.empty()) << text.strErr;
  EXPECT_EQ(out.back().rfind(c.pszSummary, 0), 0u) << text.strOut;
  EXPECT_TRUE(Contains(text.strErr, c.pszWhere)) << text.strErr;
  const std::vector<std::string> received = ReceivedLines();
  EXPECT_EQ(std::count(received.begin(), received.end(), "POS=121"), c.bLastVialRun ? 1 : 0);

  // --json in place of --quiet.
  std::replace(args.begin(), args.end(), std::string("-q"), std::string("--json"));
  const CCliResult json = Trevora(args);
  EXPECT_EQ(json.nExit, c.nExit) << json.strOut << json.strErr;
  const std::vector<std::string> events = JsonEvents(json.strOut);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "result\texit_code=" + std::to_string(c.nExit) + "\t" + c.pszCounts) << events.back();
  const CCliResult checked = ValidateJsonStream(json.strOut);
  EXPECT_EQ(checked.strOut.rfind("ok exit_code=" + std::to_string(c.nExit) + " ", 0), 0u)
      << checked.strOut << checked.strErr;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TrevoraSummaryTest,
    ::testing::Values(
        CSummaryCase{"InjectStops", {"-q", "inject", "plasma", "62", "5", "63"}, 5, "1 of 3 vials injected (plasma, ",
                     "stopped at vial 5 (2 of 3): the sampler refused TRAY=21",
                     "injected=1\tno_answer=0\tnot_run=1\trefused=1\tstopped_at=2\tvials=3", false},
        CSummaryCase{"InjectKeepsGoing", {"-q", "inject", "plasma", "62", "5", "63", "--keep-going"}, 5,
                     "2 of 3 vials injected (plasma, ", "the first vial that did not inject: vial 5 (2 of 3): refused",
                     "injected=2\tno_answer=0\tnot_run=0\trefused=1\tstopped_at=2\tvials=3", true},
        // A run says it the same way.
        CSummaryCase{"RunKeepsGoing", {"-q", "run", "DIR/batch.csv", "--keep-going"}, 5, "2 of 3 samples injected",
                     "the first sample that did not inject: 2",
                     "injected=2\tno_answer=0\tnot_loaded=0\tnot_run=0\trefused=1\tsamples=3\tstopped_at=2", true}),
    [](const ::testing::TestParamInfo<CSummaryCase>& paramInfo) { return std::string(paramInfo.param.pszName); });
