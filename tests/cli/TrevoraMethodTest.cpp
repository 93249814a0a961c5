// trevora method new, show, check and list: method files written, read back and explained.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CliTestSupport.h"

// Drives the method commands through the real program and judges them by the file left on disk, by
// the text or JSON printed, and by the commands that a later start sends to a simulated sampler.
// Files come either from `method new` or, where a test needs a faulty or unusual one, from text
// written straight into MethodsFolder(). The exit codes form a scale the tests rely on: 0 also
// covers a method that only draws warnings, 1 means a method that does not load or already exists,
// and 2 means arguments that were refused before anything was written.
class TrevoraMethodTest : public CliTest {};

// One method is taken through new, show, check and start in that order, each step reading the file
// the first one wrote.
TEST_F(TrevoraMethodTest, NewWritesAMethodThatTheModuleRuns) {
  // The methods folder does not exist yet: the program makes it.
  const CCliResult created =
      Trevora({"method", "new", "plasma", "--rack-types", "0,2,3,4", "--rinse", "1", "--rinse-time", "0", "--down-time",
               "0", "--down-value", "55", "--default-vial", "62", "--description", "Plasma, \"screen\""});
  ASSERT_EQ(created.nExit, 0) << created.strOut << created.strErr;
  ASSERT_TRUE(std::filesystem::exists(MethodsFolder() + "/plasma.tx500"));

  const CCliResult shown = Trevora({"method", "show", "plasma"});
  ASSERT_EQ(shown.nExit, 0) << shown.strOut << shown.strErr;
  EXPECT_TRUE(Contains(shown.strOut, "0, 2, 3, 4 (21, 40, 60, 90 positions: 211 vials)")) << shown.strOut;
  // The description holds a comma and double quotes, so it comes back unchanged only if writing
  // and reading agree on how quotes are escaped.
  EXPECT_TRUE(Contains(shown.strOut, "Plasma, \"screen\"")) << shown.strOut;
  EXPECT_TRUE(Contains(shown.strOut, "DOWN=55")) << shown.strOut;

  const CCliResult checked = Trevora({"method", "check", "plasma"});
  EXPECT_EQ(checked.nExit, 0) << checked.strOut << checked.strErr;
  EXPECT_TRUE(Contains(checked.strOut, ": ok")) << checked.strOut;

  const CCliResult started = Trevora({"--sim", "--json", "start", "plasma"});
  ASSERT_EQ(started.nExit, 0) << started.strOut << started.strErr;
  const std::vector<std::string> sent = Filter(JsonEvents(started.strOut), "sent\t");
  // start is given no vial, so the method's default of 62 applies. The first two racks hold 21 +
  // 40 = 61 vials, which makes 62 the first vial of the third rack, the one of 60 positions. The
  // tray command appears twice because the rinse comes between the two, and send=1 throughout
  // shows that no command had to be repeated.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "sent\tphase=home\tsend=1\ttext=HOME", "sent\tphase=tray\tsend=1\ttext=TRAY=60",
                      "sent\tphase=rinse\tsend=1\ttext=RINSE", "sent\tphase=rinse\tsend=1\ttext=PUMP OFF",
                      "sent\tphase=tray\tsend=1\ttext=TRAY=60", "sent\tphase=position\tsend=1\ttext=POS=120",
                      "sent\tphase=down\tsend=1\ttext=DOWN=55", "sent\tphase=pulse\tsend=1\ttext=SET AUX=1",
                      "sent\tphase=pulse\tsend=1\ttext=RES AUX=1"}));
}

TEST_F(TrevoraMethodTest, NewReadsItsNumbersInDecimalWhateverTheirLeadingZeros) {
  // A zero-padded number is decimal, as a vial number is: 010 is ten, not eight (octal).
  const CCliResult created = Trevora({"method", "new", "padded", "--rinse", "01", "--rinse-time", "00", "--down-time",
                                      "000", "--default-vial", "010", "--down-value", "+010"});
  ASSERT_EQ(created.nExit, 0) << created.strOut << created.strErr;
  SimulatorProcess simulator;
  const std::string strDevice = StartSimulator(simulator);
  const CCliResult started = Trevora({"--port", strDevice, "start", "padded"});
  ASSERT_EQ(started.nExit, 0) << started.strOut << started.strErr;
  // Both padded values would show an octal reading: vial 010 read as ten gives POS=9, one less
  // than the vial number, and +010 gives DOWN=10, where octal would give 8. The lines are those
  // the separate simulator process received, not the program's own account of them.
  EXPECT_EQ(ReceivedLines(), (std::vector<std::string>{"HOME", "TRAY=21", "RINSE", "PUMP OFF", "TRAY=21", "POS=9",
                                                       "DOWN=10", "SET AUX=1", "RES AUX=1"}));

  // A hexadecimal or spaced number is no number of a method: nothing is written.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--down-value", "0x10"},
                                               {"--default-vial", "0x0A"},
                                               {"--down-value", " 7"},
                                               {"--down-value", "99999999999999999999"}}) {
    std::vector<std::string> command{"method", "new", "refused"};
    command.insert(command.end(), args.begin(), args.end());
    const CCliResult refused = Trevora(command);
    EXPECT_EQ(refused.nExit, 2) << args.front() << " " << args.back() << "\n" << refused.strErr;
    // front() is the option and back() its value, so the message must name both, as in
    // "--down-value: 0x10 is ". The reason that follows is left open because the cases fail
    // differently: the twenty nines, for one, are all decimal digits but exceed 64 bits.
    EXPECT_TRUE(Contains(refused.strErr, "trevora: " + args.front() + ": " + args.back() + " is ")) << refused.strErr;
    EXPECT_FALSE(std::filesystem::exists(MethodsFolder() + "/refused.tx500"));
  }
}

TEST_F(TrevoraMethodTest, NewRefusesToReplaceAMethodUnlessForced) {
  ASSERT_EQ(Trevora({"method", "new", "plasma", "--down-value", "10"}).nExit, 0);
  // The whole file is kept for comparison, so a refusal that had already truncated or rewritten it
  // would be noticed. The second call asks for 20 instead of 10 to make a replacement visible.
  const std::string strBefore = ReadWholeFile(MethodsFolder() + "/plasma.tx500");

  const CCliResult refused = Trevora({"method", "new", "plasma", "--down-value", "20"});
  EXPECT_EQ(refused.nExit, 1) << refused.strOut << refused.strErr;
  EXPECT_TRUE(Contains(refused.strErr, "method plasma exists already: " + MethodsFolder() + "/plasma.tx500"))
      << refused.strErr;
  EXPECT_TRUE(Contains(refused.strErr, "--force")) << refused.strErr;
  EXPECT_EQ(ReadWholeFile(MethodsFolder() + "/plasma.tx500"), strBefore);

  const CCliResult forced = Trevora({"method", "new", "plasma", "--down-value", "20", "--force"});
  EXPECT_EQ(forced.nExit, 0) << forced.strOut << forced.strErr;
  EXPECT_TRUE(Contains(ReadWholeFile(MethodsFolder() + "/plasma.tx500"), "down_value = 20"));
}

TEST_F(TrevoraMethodTest, BadRackTypesAreAUsageError) {
  // In turn: one rack type too few, one too many, four entries of which 9 is not accepted, letters
  // instead of numbers, and an empty value.
  for (const char* pszTypes : {"0,2,3", "0,2,3,4,1", "0,2,9,1", "a,b,c,d", ""}) {
    const CCliResult result = Trevora({"method", "new", "plasma", "--rack-types", pszTypes});
    EXPECT_EQ(result.nExit, 2) << pszTypes << ": " << result.strErr;
    EXPECT_TRUE(Contains(result.strErr, "--rack-types")) << result.strErr;
  }
  // One look after the loop is enough, since each round would have written the same file.
  EXPECT_FALSE(std::filesystem::exists(MethodsFolder() + "/plasma.tx500"));
}

TEST_F(TrevoraMethodTest, CheckSaysExactlyWhatIsWrongWithLineAndKey) {
  // down_time stands on the seventh line, which is where the 7 in both expected messages comes
  // from. Its 5.5 must be reported, not cut down to 5.
  WriteText(MethodsFolder() + "/typo.tx500",
            "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [0, 2, 3, 4]\nrinse = 1\nstandards = 0\n"
            "rinse_time = 10\ndown_time = 5.5\ndefault_vial = 1\ndown_value = 50\n");
  const CCliResult result = Trevora({"method", "check", "typo"});
  EXPECT_EQ(result.nExit, 1) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, MethodsFolder() + "/typo.tx500:7:")) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "down_time: expected an integer")) << result.strErr;

  // The same fault in JSON has line and key as fields of their own, and the exit code stays 1.
  const CCliResult json = Trevora({"--json", "method", "check", "typo"});
  EXPECT_EQ(json.nExit, 1);
  EXPECT_TRUE(Contains(json.strOut, "\"ok\":false,\"line\":7,")) << json.strOut;
  EXPECT_TRUE(Contains(json.strOut, "\"key\":\"down_time\"")) << json.strOut;
}

TEST_F(TrevoraMethodTest, CheckNamesSettingsItPassesOverAsWarnings) {
  WriteText(MethodsFolder() + "/extra.tx500",
            "kind = \"TalvaneTX500\"\nversion = 1\nrack_types = [0, 2, 3, 4]\nrinse = 1\nstandards = 0\n"
            "rinse_time = 10\ndown_time = 5\ndefault_vial = 1\ndown_value = 50\noperator = \"ann\"\n");
  const CCliResult result = Trevora({"method", "check", "extra"});
  EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  // The unknown setting is the tenth line and starts in its first column, hence 10:1. The file is
  // otherwise complete, so the exit code stays 0.
  EXPECT_TRUE(Contains(result.strErr, "warning: " + MethodsFolder() + "/extra.tx500:10:1: operator")) << result.strErr;
}

TEST_F(TrevoraMethodTest, ListShowsEveryMethodAndTheOnesThatDoNotLoad) {
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  // With nothing but a kind, the file fails on its missing version. The listing reports that in
  // place and still exits with 0, so one bad file does not hide the others.
  WriteText(MethodsFolder() + "/broken.tx500", "kind = \"TalvaneTX500\"\n");
  // This one lacks the .tx500 extension and must be left out altogether, not reported as a method
  // that fails to load.
  WriteText(MethodsFolder() + "/notes.txt", "not a method\n");
  const CCliResult result = Trevora({"method", "list"});
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(result.strOut, "methods in " + MethodsFolder())) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "  plasma  0,2,3,4    211")) << result.strOut;
  EXPECT_TRUE(Contains(result.strOut, "does not load: " + MethodsFolder() + "/broken.tx500: version: missing"))
      << result.strOut;
  EXPECT_FALSE(Contains(result.strOut, "notes")) << result.strOut;
}

TEST_F(TrevoraMethodTest, ADefaultVialNoRackHoldsIsAWarningOfNewShowAndCheck) {
  // Four racks of type 0 hold 4 × 21 = 84 vials, so 500 is out of reach. The method is written all
  // the same; the mismatch is a warning, and refusing is left to start.
  const CCliResult made = Trevora({"method", "new", "far", "--rack-types", "0,0,0,0", "--default-vial", "500"});
  const std::string strWarning = "default_vial: vial 500 lies beyond the racks of method far, which hold vials 1 to 84";
  ASSERT_EQ(made.nExit, 0) << made.strOut << made.strErr;
  EXPECT_TRUE(Contains(made.strErr, strWarning)) << made.strErr;
  for (const char* pszCommand : {"show", "check"}) {
    const CCliResult result = Trevora({"method", pszCommand, "far"});
    EXPECT_EQ(result.nExit, 0) << pszCommand << ": " << result.strOut << result.strErr;
    EXPECT_TRUE(Contains(result.strErr, strWarning)) << pszCommand << ": " << result.strErr;
    EXPECT_TRUE(Contains(result.strErr, "`trevora start far` refuses it")) << pszCommand << ": " << result.strErr;
  }
}

TEST_F(TrevoraMethodTest, ListOfAFolderWithoutMethodsSaysWhetherTheFolderIsThere) {
  // Both listings find nothing and exit with 0, so only the wording tells an existing empty folder
  // from a mistyped path. The folder is made by hand because no method has been written here that
  // would create it.
  std::filesystem::create_directories(MethodsFolder());
  const CCliResult empty = Trevora({"method", "list"});
  ASSERT_EQ(empty.nExit, 0) << empty.strOut << empty.strErr;
  EXPECT_TRUE(Contains(empty.strOut, "no methods in " + MethodsFolder() + " (")) << empty.strOut;
  const std::string strMissing = MethodsFolder() + "/mistyped";
  const CCliResult missing = Trevora({"--methods", strMissing, "method", "list"});
  ASSERT_EQ(missing.nExit, 0) << missing.strOut << missing.strErr;
  EXPECT_TRUE(Contains(missing.strOut, "no methods in " + strMissing + ": the folder does not exist")) << missing.strOut;
}

TEST_F(TrevoraMethodTest, ShowNamesTheCommandThatEndsTheRinseAsStartSendsIt) {
  // A method of racks ends its rinse with PUMP OFF, a method of standards lifts the probe (UP).
  struct CRinseCase {
    const char* pszStandards;
    const char* pszShown;
    const char* pszSentAfterRinse;
  };
  const CRinseCase arCases[] = {
      {"0", "1 (on: RINSE, rinse_time, PUMP OFF before each vial)", "PUMP OFF"},
      {"1", "1 (on: RINSE, rinse_time, UP before each vial)", "UP"},
  };
  for (const CRinseCase& rinseCase : arCases) {
    SCOPED_TRACE(std::string("standards ") + rinseCase.pszStandards);
    // Both rounds use the same method name, so the second needs --force to replace the file of the
    // first.
    const CCliResult created =
        Trevora({"method", "new", "rinsing", "--rinse", "1", "--standards", rinseCase.pszStandards, "--force"});
    ASSERT_EQ(created.nExit, 0) << created.strErr;
    const CCliResult shown = Trevora({"method", "show", "rinsing"});
    ASSERT_EQ(shown.nExit, 0) << shown.strErr;
    // The padding after the label ties the match to the rinse row; the rinse_time row cannot
    // satisfy it.
    EXPECT_TRUE(Contains(shown.strOut, std::string("rinse         ") + rinseCase.pszShown)) << shown.strOut;

    const CCliResult started = Trevora({"--sim", "--json", "start", "rinsing"});
    ASSERT_EQ(started.nExit, 0) << started.strOut << started.strErr;
    const std::vector<std::string> sent = Filter(JsonEvents(started.strOut), "sent\t");
    const auto rinse = std::find(sent.begin(), sent.end(), "sent\tphase=rinse\tsend=1\ttext=RINSE");
    // Guards the rinse[1] below: RINSE must be found and must not be the last command sent. The
    // order matters, as rinse + 1 may not be formed from end().
    ASSERT_TRUE(rinse != sent.end() && rinse + 1 != sent.end()) << ::testing::PrintToString(sent);
    EXPECT_EQ(rinse[1], std::string("sent\tphase=rinse\tsend=1\ttext=") + rinseCase.pszSentAfterRinse);
  }
}
