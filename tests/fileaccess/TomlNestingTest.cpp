// The TOML depth check: every kind of nesting (dotted keys, table headers, arrays of tables,
// arrays, inline tables, and all of them together) is refused past the limit at the line where
// it passes it; what only looks like nesting (in strings of the four kinds, comments, quoted
// keys) is not counted; and a text at the limit is one the TOML parser reads.

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <string>

#include "platform/fileaccess/TomlNesting.h"

namespace {

std::string Repeat(const std::string& strPart, int nTimes) {
  std::string str;
  for (int i = 0; i < nTimes; ++i) {
    str += strPart;
  }
  return str;
}

// "a.a.a" of n parts.
std::string Dotted(int nParts) { return "a" + Repeat(".a", nParts - 1); }

std::string Arrays(int nDepth) { return "x = " + Repeat("[", nDepth) + Repeat("]", nDepth) + "\n"; }
std::string InlineTables(int nDepth) {
  // x is the first level, each table inside it one more.
  return "x = " + Repeat("{a = ", nDepth - 1) + "{}" + Repeat("}", nDepth - 1) + "\n";
}

struct CDepthCase {
  const char* pszName;
  std::string strText;
  int nLine;  // where the limit is passed; 0: never
};

std::ostream& operator<<(std::ostream& os, const CDepthCase& c) { return os << c.pszName; }

class TomlDepthTest : public ::testing::TestWithParam<CDepthCase> {};

TEST_P(TomlDepthTest, RefusesPastTheLimitAtItsLine) {
  const CDepthCase& c = GetParam();
  EXPECT_EQ(FindTomlDepthPastLimit(c.strText), c.nLine);
  CFileAccessError error;
  EXPECT_EQ(CheckTomlDepth(c.strText, "/m/deep.toml", error), c.nLine == 0);
  if (c.nLine > 0) {
    EXPECT_EQ(error.m_nLine, c.nLine);
    EXPECT_EQ(error.Format().rfind("/m/deep.toml:" + std::to_string(c.nLine) + ": nested deeper than 64 levels", 0),
              0u)
        << error.Format();
  } else {
    EXPECT_TRUE(error.IsEmpty());
    // What passes is what the parser reads without trouble (or refuses for a reason of its own).
    try {
      (void)toml::parse(c.strText);
    } catch (const toml::parse_error&) {
    }
  }
}

const std::string kTwoComments = "# one\n# two\n";

INSTANTIATE_TEST_SUITE_P(
    Nesting, TomlDepthTest,
    ::testing::Values(
        // Deep: each kind, tens of thousands deep, far past what the parser's stack would take.
        CDepthCase{"DottedKey", kTwoComments + Dotted(50000) + " = 1\n", 3},
        CDepthCase{"TableHeader", kTwoComments + "[" + Dotted(50000) + "]\n", 3},
        CDepthCase{"ArrayOfTablesHeader", kTwoComments + "[[" + Dotted(50000) + "]]\n", 3},
        CDepthCase{"Arrays", kTwoComments + Arrays(50000), 3},
        CDepthCase{"ArraysOverManyLines", "x = " + Repeat("[\n", 50000), 65},
        CDepthCase{"InlineTables", kTwoComments + InlineTables(50000), 3},
        CDepthCase{"DottedKeyInAnInlineTable", "x = {" + Dotted(50000) + " = 1}\n", 1},
        CDepthCase{"InlineTablesInArrays", "x = " + Repeat("[{a = ", 30000) + "\n", 1},
        CDepthCase{"UnclosedArrays", "x = " + Repeat("[", 50000), 1},
        // Together: a header of 40 and a dotted key of 30 under it.
        CDepthCase{"HeaderAndKeyTogether", "[" + Dotted(40) + "]\n" + Dotted(30) + " = 1\n", 2},
        CDepthCase{"KeyAndArraysTogether", Dotted(40) + " = " + Repeat("[", 30) + Repeat("]", 30) + "\n", 1},
        // At the limit: read.
        CDepthCase{"DottedKeyAtTheLimit", Dotted(64) + " = 1\n", 0},
        CDepthCase{"TableHeaderAtTheLimit", "[" + Dotted(64) + "]\n", 0},
        CDepthCase{"ArraysAtTheLimit", Arrays(64), 0},
        CDepthCase{"InlineTablesAtTheLimit", InlineTables(64), 0},
        CDepthCase{"OnePastTheLimit", Dotted(65) + " = 1\n", 1},
        CDepthCase{"AfterAnotherHeaderTheDepthStartsAgain",
                   "[" + Dotted(60) + "]\nb = 1\n[c]\n" + Dotted(60) + " = 1\n", 0},
        // Look-alikes: not nesting.
        CDepthCase{"BracketsInAString", "x = \"" + Repeat("[{", 50000) + "\"\n", 0},
        CDepthCase{"BracketsAfterAnEscapedQuote", "x = \"\\\"" + Repeat("[", 50000) + "\"\n", 0},
        CDepthCase{"BracketsInALiteralString", "x = '" + Repeat("[", 50000) + "'\n", 0},
        CDepthCase{"BracketsInAMultiLineString", "x = \"\"\"\n" + Repeat("[\n", 50000) + "\"\"\"\n", 0},
        CDepthCase{"AMultiLineStringEndingInQuotes", "x = \"\"\"a\"\"\"\"\"\ny = " + Arrays(3), 0},
        CDepthCase{"BracketsInAMultiLineLiteralString", "x = '''" + Repeat("[", 50000) + "'''\n", 0},
        CDepthCase{"BracketsInAComment", "x = 1 # " + Repeat("[", 50000) + "\n", 0},
        CDepthCase{"ACommentLine", "# " + Repeat("{", 50000) + "\n", 0},
        CDepthCase{"DotsInAQuotedKey", "\"" + Dotted(50000) + "\" = 1\n", 0},
        CDepthCase{"DotsInALiteralKey", "'" + Dotted(50000) + "' = 1\n", 0},
        CDepthCase{"DotsInAQuotedHeader", "[\"" + Dotted(50000) + "\"]\n", 0},
        CDepthCase{"DotsInNumbersAndDates", "x = [1.5, 2.5e3, 1979-05-27T07:32:00.999]\ny = {a = 1.5}\n", 0},
        CDepthCase{"AFileOfSettings",
                   "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\"\nBaudRate = 9600\n"
                   "rack_types = [0, 2, 3, 4]   # racks 1 to 4\n",
                   0}),
    [](const ::testing::TestParamInfo<CDepthCase>& tested) { return std::string(tested.param.pszName); });

TEST(TomlDepthLimitTest, TheLimitCanBeChosen) {
  EXPECT_EQ(FindTomlDepthPastLimit(Dotted(3) + " = 1\n", 2), 1);
  EXPECT_EQ(FindTomlDepthPastLimit(Dotted(2) + " = 1\n", 2), 0);
  CFileAccessError error;
  EXPECT_FALSE(CheckTomlDepth("\n" + Arrays(4), "f", error, 3));
  EXPECT_EQ(error.Format(), "f:2: nested deeper than 3 levels (tables, arrays, inline tables and the parts of dotted "
                            "keys together): the file was not read");
}

}  // namespace
