// The progress line on a real pseudo-terminal: it fits the terminal's width (the bars take the
// room there is, the line gives up detail where there is little), and when the terminal is
// resized during a wait (the kernel signals SIGWINCH) it is drawn again to the new width.

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "TerminalProcess.h"

namespace {

// Each drawing of the progress line: what follows an erase of the line ("\r\033[K") up to the
// next carriage return, line end or escape, when it is the progress line of the rinse wait (with
// the samples' bar before it when there are several).
std::vector<std::string> ProgressLines(const std::string& strRaw, std::size_t nFrom = 0) {
  std::vector<std::string> lines;
  const std::string strErase = "\r\033[K";
  for (std::size_t nAt = strRaw.find(strErase, nFrom); nAt != std::string::npos; nAt = strRaw.find(strErase, nAt + 1)) {
    const std::size_t nStart = nAt + strErase.size();
    const std::size_t nEnd = strRaw.find_first_of("\r\n\033", nStart);
    const std::string strLine = strRaw.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    if (strLine.rfind("rinse ", 0) == 0 || (strLine.rfind("sample ", 0) == 0 && Contains(strLine, "  rinse "))) {
      lines.push_back(strLine);
    }
  }
  return lines;
}

struct CProgressCase {
  const char* pszName;
  std::vector<std::string> vials;
  int nColumns;         // the terminal's width at the start
  int nResizedColumns;  // its width after the resize, 0: not resized
  std::size_t nAtLeast;  // the first line takes at least this many columns (its bars fill the room)
  bool bWithBars;       // the line holds its bars at this width
};

std::ostream& operator<<(std::ostream& stream, const CProgressCase& c) { return stream << c.pszName; }

const CProgressCase kProgressCases[] = {
    {"WideTerminal", {"1"}, 120, 0, 70, true},
    {"TwoBarsOnAWideTerminal", {"1", "2"}, 120, 0, 90, true},
    {"NarrowTerminal", {"1", "2"}, 30, 0, 10, false},
    {"TinyTerminal", {"1"}, 8, 0, 7, false},  // only the start of "rinse 2.9 s left" fits
    {"Narrowed", {"1", "2"}, 120, 40, 90, true},
    {"Widened", {"1"}, 30, 120, 10, true},
};

class TrevoraProgressTest : public CliTest, public ::testing::WithParamInterface<CProgressCase> {};

TEST_P(TrevoraProgressTest, FitsTheTerminalAndFollowsItsResize) {
  const CProgressCase& c = GetParam();
  CMethodFileSettings method(kCliRackTypes);
  method.bRinse = 1;
  method.nRinseTime = 3;
  WriteMethod("slow-rinse", method);
  CChildEnvironment environment = Environment();
  environment.Set("TERM", "xterm");
  std::vector<std::string> args{"--sim", "--no-color", "inject", "slow-rinse"};
  args.insert(args.end(), c.vials.begin(), c.vials.end());

  CTerminalProcess terminal;
  std::string strError;
  ASSERT_TRUE(terminal.Start(TrevoraPath(), args, environment, c.nColumns, 24, strError)) << strError;
  ASSERT_TRUE(terminal.ReadUntil([](const std::string& strRaw) { return ProgressLines(strRaw).size() >= 3; }, 10000))
      << terminal.RawShown();
  const std::vector<std::string> before = ProgressLines(terminal.RawShown());
  EXPECT_GE(before.front().size(), c.nAtLeast) << before.front();
  EXPECT_EQ(before.front().find('[') != std::string::npos, c.bWithBars) << before.front();
  int nWidth = c.nColumns;
  std::size_t nResizedAt = terminal.RawShown().size();
  if (c.nResizedColumns != 0) {
    ASSERT_TRUE(terminal.Resize(c.nResizedColumns, 24));
    nWidth = c.nResizedColumns;
    // Still in the first rinse: the line is drawn again to the new width.
    ASSERT_TRUE(terminal.ReadUntil(
        [&](const std::string& strRaw) {
          const std::vector<std::string> after = ProgressLines(strRaw, nResizedAt);
          return !after.empty() && after.back().size() < static_cast<std::size_t>(nWidth) &&
                 (c.nResizedColumns < c.nColumns || after.back().size() > static_cast<std::size_t>(c.nColumns));
        },
        2000))
        << "no line drawn to " << nWidth << " columns after the resize:\n" << terminal.RawShown().substr(nResizedAt);
  }
  ASSERT_EQ(terminal.Finish(60000), 0) << terminal.Shown();
  for (const std::string& strLine : ProgressLines(terminal.RawShown(), nResizedAt)) {
    EXPECT_LT(strLine.size(), static_cast<std::size_t>(nWidth)) << strLine;
  }
  for (const std::string& strLine : before) {
    EXPECT_LT(strLine.size(), static_cast<std::size_t>(c.nColumns)) << strLine;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, TrevoraProgressTest, ::testing::ValuesIn(kProgressCases),
                         ::testing::PrintToStringParamName());

}  // namespace
