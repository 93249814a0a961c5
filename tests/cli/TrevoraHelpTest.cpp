// The help, the usage errors and the colours of the trevora program, run for real, into a pipe
// and on a pseudo-terminal of a given width: help fits the width (80 columns into a pipe), every
// command's help lists the program's own options too, and a refused command line is one
// "trevora: ..." message with long arguments shortened, ending with the one hint to --help.
// Colours follow --color, --no-color, NO_COLOR and TERM=dumb; red is for errors only, a notice's
// "trevora:" is blue, and every colour is reset before the end of its line.

#include <gtest/gtest.h>

#include <regex>

#include "CliTestSupport.h"
#include "TerminalProcess.h"

namespace {

const std::string kLongNumber(300, '7');

// The program's own options, as every command's help lists them.
const std::vector<std::string> kGlobalOptionLines = {"  --port DEVICE", "  --sim", "  --registry FILE", "  --methods DIR",
                                                      "  -q,--quiet", "  --json", "  --color[=WHEN]",
                                                      "  --no-color"};

enum class EColour {
  Unchecked,  // help and usage errors: not looked at
  None,       // no colour anywhere
  Shown,      // colours on what the terminal shows (on a pipe: on standard output and error)
};

using CEnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct CHelpCase {
  const char* pszName;
  std::vector<std::string> args;
  int nColumns;  // the terminal's width; 0: standard output and error are pipes
  int nExit;
  // Help: the line that starts the program's options of a command ("" for the program's own help).
  // Usage error: the first line of the message, and the hint it ends with.
  std::string strFirst;
  std::string strLast;
  std::vector<std::string> absent;  // texts the output must not hold
  EColour eColour = EColour::Unchecked;
  CEnvironmentChanges environment = {};
  std::string strPresent = {};  // a text the output must hold (a colour)
};

std::ostream& operator<<(std::ostream& stream, const CHelpCase& c) { return stream << c.pszName; }

const std::string kOptionsOfTrevora = "trevora's options (before or after the command):";
const std::string kCommandHint = "         `trevora stop --help` describes its arguments and options";
const std::string kMethodNewHint = "         `trevora method new --help` describes its arguments and options";

const std::string kNoticePrefix = "\033[34mtrevora:\033[0m ";  // blue
const std::string kErrorPrefix = "\033[1;31mtrevora:\033[0m ";  // bold red
const std::vector<std::string> kStop = {"--sim", "stop"};

std::vector<std::string> With(std::vector<std::string> before, const std::vector<std::string>& after) {
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

const CHelpCase kHelpCases[] = {
    {"ProgramHelpIntoAPipe", {"--help"}, 0, 0, "", "", {}},
    {"ProgramHelpOnANarrowTerminal", {"--help"}, 50, 0, "", "", {}},
    {"InjectHelpIntoAPipe", {"inject", "--help"}, 0, 0, kOptionsOfTrevora, "", {}},
    {"InjectHelpAfterAnOption", {"--sim", "inject", "--help"}, 64, 0, kOptionsOfTrevora, "", {}},
    {"MethodNewHelpOnAWideTerminal", {"method", "new", "--help"}, 132, 0, kOptionsOfTrevora, "", {}},
    {"ConfigUnsetHelpOnANarrowTerminal", {"config", "unset", "--help"}, 56, 0, kOptionsOfTrevora, "", {}},
    {"LongArgumentIntoAPipe",
     {"stop", kLongNumber},
     0,
     2,
     "trevora: The following argument was not expected: \"777777777777777777777777\xE2\x80\xA6\" (300 characters)",
     kCommandHint,
     {kLongNumber}},
    {"LongArgumentOnATerminal",
     {"--sim", "stop", kLongNumber},
     72,
     2,
     "trevora: The following argument was not expected: \"777777777777777777777777\xE2\x80\xA6\" (300 characters)",
     kCommandHint,
     {kLongNumber}},
    {"UnknownOption",
     {"--frobnicate", "stop"},
     0,
     2,
     "trevora: The following argument was not expected: --frobnicate",
     kCommandHint,
     {"Run with --help"}},
    {"MissingArgument",
     {"inject"},
     0,
     2,
     "trevora: method is required",
     "         `trevora inject --help` describes its arguments and options",
     {"Run with --help"}},
    {"NestedCommand",
     {"method", "show"},
     0,
     2,
     "trevora: name is required",
     "         `trevora method show --help` describes its arguments and options",
     {}},
    {"NoCommand",
     {},
     80,
     2,
     "trevora: A subcommand is required",
     "         `trevora --help` describes the commands and options",
     {"Run with --help"}},
    // The settings of a new method, refused with the bound the method file check uses: nothing written.
    {"RinseTimeBelowZero",
     {"method", "new", "t", "--rinse-time", "-1"},
     0,
     2,
     "trevora: --rinse-time: -1 is out of range: seconds, from 0 to 3600 (an hour)",
     kMethodNewHint,
     {"179769"}},
    {"DownTimeOverAnHour",
     {"method", "new", "t", "--down-time", "3601"},
     0,
     2,
     "trevora: --down-time: 3601 is out of range: seconds, from 0 to 3600 (an hour)",
     kMethodNewHint,
     {"cannot write"}},
    {"DownTimeBeyondAnyInteger",
     {"method", "new", "t", "--down-time", "99999999999999999999"},
     0,
     2,
     "trevora: --down-time: 99999999999999999999 is out of range: seconds, from 0 to 3600 (an hour)",
     kMethodNewHint,
     {"Could not convert"}},
    {"RinseTimeNotAWholeNumber",
     {"method", "new", "t", "--rinse-time", "1.5"},
     0,
     2,
     "trevora: --rinse-time: 1.5 is not a whole number: seconds, from 0 to 3600 (an hour)",
     kMethodNewHint,
     {}},
    {"DefaultVialBelowZero",
     {"method", "new", "t", "--default-vial", "-1"},
     0,
     2,
     "trevora: --default-vial: -1 is out of range: a vial, from 0 (none: no vial is visited) to 2147483647",
     kMethodNewHint,
     {"179769"}},
    {"RinseIsZeroOrOne",
     {"method", "new", "t", "--rinse", "2"},
     0,
     2,
     "trevora: --rinse: 2 is out of range: 0 (off) or 1 (on)",
     kMethodNewHint,
     {}},
    {"StandardsIsZeroOrOne",
     {"method", "new", "t", "--standards", "5"},
     0,
     2,
     "trevora: --standards: 5 is out of range: 0 (off) or 1 (on)",
     kMethodNewHint,
     {}},
    {"ColourWhenIsOneOfThree",
     {"--color=sometimes", "stop"},
     0,
     2,
     "trevora: --color: sometimes not in {auto,always,never}",
     kCommandHint,
     {}},
    // Colours: a run of `trevora --sim stop` (the notice of the simulator, the exchange, the result).
    {"ColoursOnATerminal", kStop, 80, 0, "", "", {}, EColour::Shown, {}, kNoticePrefix},
    {"NoColoursIntoAPipe", kStop, 0, 0, "", "", {}, EColour::None},
    {"ColorAlwaysIntoAPipe", With({"--color=always"}, kStop), 0, 0, "", "", {}, EColour::Shown, {}, kNoticePrefix},
    {"ColorAloneIsAlways", With({"--color"}, kStop), 0, 0, "", "", {}, EColour::Shown},
    {"ColorAfterTheCommand", With(kStop, {"--color=always"}), 0, 0, "", "", {}, EColour::Shown},
    // The word after --color is never its value: here it is the line to send.
    {"ColorAloneBeforeAnArgument", {"--sim", "send", "--color", "HOME"}, 0, 0, "", "", {}, EColour::Shown},
    {"ColorAutoIntoAPipe", With({"--color=auto"}, kStop), 0, 0, "", "", {}, EColour::None},
    {"ColorNeverOnATerminal", With({"--color=never"}, kStop), 80, 0, "", "", {}, EColour::None},
    {"NoColorOnATerminal", With({"--no-color"}, kStop), 80, 0, "", "", {}, EColour::None},
    {"NoColorVariableOnATerminal", kStop, 80, 0, "", "", {}, EColour::None, {{"NO_COLOR", "1"}}},
    {"EmptyNoColorVariableOnATerminal", kStop, 80, 0, "", "", {}, EColour::Shown, {{"NO_COLOR", ""}}},
    {"ColorAlwaysOverNoColorVariable", With({"--color=always"}, kStop), 0, 0, "", "", {}, EColour::Shown,
     {{"NO_COLOR", "1"}}},
    {"DumbTerminal", kStop, 80, 0, "", "", {}, EColour::None, {{"TERM", "dumb"}}},
    {"AnErrorIsRed", {"--sim", "inject", "no-such-method", "1"}, 80, 1, "", "", {}, EColour::Shown, {}, kErrorPrefix},
    {"AnErrorWithoutColour", {"--sim", "--no-color", "inject", "no-such-method", "1"}, 80, 1, "", "", {},
     EColour::None},
};

std::size_t Columns(const std::string& strLine) {
  std::size_t nColumns = 0;
  for (const char c : strLine) {
    nColumns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return nColumns;
}

class TrevoraHelpTest : public CliTest, public ::testing::WithParamInterface<CHelpCase> {};

const std::regex kColourCode("\033\\[[0-9;]*m");

// Every line ends with the colours reset: its last colour code, if any, is the reset.
void ExpectResetBeforeEachNewline(const std::string& strText) {
  for (const std::string& strLine : CCliResult::SplitLines(strText)) {
    std::string strLast;
    for (auto it = std::sregex_iterator(strLine.begin(), strLine.end(), kColourCode); it != std::sregex_iterator();
         ++it) {
      strLast = it->str();
    }
    EXPECT_TRUE(strLast.empty() || strLast == "\033[0m") << "a colour runs past the end of: " << strLine;
  }
}

// The colour rules over what was shown: on or off as the case says; never red but for an error.
void ExpectColours(const CHelpCase& c, const std::string& strOut, const std::string& strErr) {
  const std::string strShown = strOut + strErr;
  const bool bCoded = std::regex_search(strShown, kColourCode);
  if (c.eColour == EColour::None) {
    EXPECT_FALSE(bCoded) << strShown;
    return;
  }
  EXPECT_TRUE(bCoded) << strShown;
  if (c.nColumns == 0) {
    // Forced onto pipes: both streams are coloured.
    EXPECT_TRUE(std::regex_search(strOut, kColourCode)) << strOut;
    EXPECT_TRUE(std::regex_search(strErr, kColourCode)) << strErr;
  }
  if (!c.strPresent.empty()) {
    EXPECT_TRUE(Contains(strShown, c.strPresent)) << strShown;
  }
  ExpectResetBeforeEachNewline(strShown);
  for (const std::string& strLine : CCliResult::SplitLines(strShown)) {
    if (Contains(strLine, "built-in simulated sampler on")) {
      EXPECT_FALSE(Contains(strLine, "31m")) << "a notice in red: " << strLine;
    }
  }
  if (c.nExit == 0) {
    EXPECT_FALSE(Contains(strShown, "31m")) << "red without an error:\n" << strShown;
  }
}

TEST_P(TrevoraHelpTest, FitsTheWidthSaysWhatToDoAndColoursAsAsked) {
  const CHelpCase& c = GetParam();
  CChildEnvironment environment = Environment();
  environment.Set("TERM", "xterm-256color");
  for (const auto& [strName, value] : c.environment) {
    environment.Set(strName, value);
  }
  std::string strShown;
  int nExit = -1;
  if (c.nColumns == 0) {
    const CCliResult result = Trevora(c.args, environment);
    nExit = result.nExit;
    if (c.eColour != EColour::Unchecked) {
      ASSERT_EQ(nExit, c.nExit) << result.strOut << result.strErr;
      ExpectColours(c, result.strOut, result.strErr);
      return;
    }
    // Help goes to standard output, a usage error to standard error and nothing to the output.
    strShown = c.nExit == 0 ? result.strOut : result.strErr;
    EXPECT_EQ(c.nExit == 0 ? result.strErr : result.strOut, "");
  } else {
    CTerminalProcess terminal;
    std::string strError;
    ASSERT_TRUE(terminal.Start(TrevoraPath(), c.args, environment, c.nColumns, 24, strError)) << strError;
    nExit = terminal.Finish(60000);
    strShown = terminal.Shown();
  }
  ASSERT_EQ(nExit, c.nExit) << strShown;
  if (c.eColour != EColour::Unchecked) {
    ExpectColours(c, strShown, "");
    return;
  }
  const std::vector<std::string> lines = CCliResult::SplitLines(strShown);
  ASSERT_FALSE(lines.empty());
  const std::size_t nWidth = c.nColumns == 0 ? 80 : static_cast<std::size_t>(c.nColumns);
  for (const std::string& strLine : lines) {
    EXPECT_LE(Columns(strLine), nWidth) << "wider than the " << nWidth << " columns: " << strLine;
  }
  for (const std::string& strAbsent : c.absent) {
    EXPECT_EQ(strShown.find(strAbsent), std::string::npos) << strShown;
  }

  if (c.nExit == 0) {
    // Help: the program's options, under the program's heading for a command.
    for (const std::string& strOption : kGlobalOptionLines) {
      EXPECT_EQ(Filter(lines, strOption).size(), 1U) << strOption << " in:\n" << strShown;
    }
    if (!c.strFirst.empty()) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), c.strFirst), 1) << strShown;
    }
    return;
  }
  // A usage error: the message's lines are joined again where the width broke them.
  std::string strFirst;
  std::size_t nLine = 0;
  for (; nLine < lines.size() && (nLine == 0 || lines[nLine].rfind("         `", 0) != 0); ++nLine) {
    strFirst += (nLine == 0 ? "" : " ") + lines[nLine].substr(lines[nLine].find_first_not_of(' '));
  }
  EXPECT_EQ(strFirst, c.strFirst) << strShown;
  EXPECT_EQ(lines.back(), c.strLast) << strShown;
  EXPECT_EQ(nLine + 1, lines.size()) << "one message, then the hint:\n" << strShown;
}

INSTANTIATE_TEST_SUITE_P(Cases, TrevoraHelpTest, ::testing::ValuesIn(kHelpCases), ::testing::PrintToStringParamName());

}  // namespace
