// The help and the usage errors of the trevora program, run for real, into a pipe and on a
// pseudo-terminal of a given width: help fits the width (80 columns into a pipe), every
// command's help lists the program's own options too, and a refused command line is one
// "trevora: ..." message with long arguments shortened, ending with the one hint to --help.

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "TerminalProcess.h"

namespace {

const std::string kLongNumber(300, '7');

// The program's own options, as every command's help lists them.
const std::vector<std::string> kGlobalOptionLines = {"  --port DEVICE", "  --sim", "  --registry FILE", "  --methods DIR",
                                                      "  -q,--quiet", "  --json", "  --no-color"};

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
};

std::ostream& operator<<(std::ostream& stream, const CHelpCase& c) { return stream << c.pszName; }

const std::string kOptionsOfTrevora = "trevora's options (before or after the command):";
const std::string kCommandHint = "         `trevora stop --help` describes its arguments and options";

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
};

std::size_t Columns(const std::string& strLine) {
  std::size_t nColumns = 0;
  for (const char c : strLine) {
    nColumns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return nColumns;
}

class TrevoraHelpTest : public CliTest, public ::testing::WithParamInterface<CHelpCase> {};

TEST_P(TrevoraHelpTest, FitsTheWidthAndSaysWhatToDo) {
  const CHelpCase& c = GetParam();
  std::string strShown;
  int nExit = -1;
  if (c.nColumns == 0) {
    const CCliResult result = Trevora(c.args);
    nExit = result.nExit;
    // Help goes to standard output, a usage error to standard error and nothing to the output.
    strShown = c.nExit == 0 ? result.strOut : result.strErr;
    EXPECT_EQ(c.nExit == 0 ? result.strErr : result.strOut, "");
  } else {
    CTerminalProcess terminal;
    std::string strError;
    ASSERT_TRUE(terminal.Start(TrevoraPath(), c.args, Environment(), c.nColumns, 24, strError)) << strError;
    nExit = terminal.Finish(60000);
    strShown = terminal.Shown();
  }
  ASSERT_EQ(nExit, c.nExit) << strShown;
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
