// The sample list of `trevora run`: which texts are sample lists, and the line each fault names.

#include "host/SampleList.h"

#include <gtest/gtest.h>

namespace {

// Checks the reader of sample lists from text to samples or to one error. ParseSequenceText
// returns whether the text is a list and fills either the samples or the error, so the good table
// compares vials, methods and line numbers, and the bad table the line blamed and part of the
// reason. The tests after them cover faults of the file itself and the quoting of fields, written
// by CsvField and read back by SplitCsvLine.
struct CGoodList {
  const char* pszName;
  const char* pszText;
  std::vector<std::pair<std::string, std::string>> samples;  // vial, method
  std::vector<int> lines;
};

// nLine is 0 when the fault belongs to the list as a whole and not to a line; pszReasonPart need
// only occur somewhere in the reason.
struct CBadList {
  const char* pszName;
  const char* pszText;
  int nLine;
  const char* pszReasonPart;
};

void PrintTo(const CGoodList& list, std::ostream* pStream) { *pStream << list.pszName; }
void PrintTo(const CBadList& list, std::ostream* pStream) { *pStream << list.pszName; }

}  // namespace

class SequenceGoodTest : public ::testing::TestWithParam<CGoodList> {};

TEST_P(SequenceGoodTest, ReadsEverySampleWithItsLine) {
  std::vector<CSequenceSample> samples;
  CSequenceError error;
  ASSERT_TRUE(ParseSequenceText(GetParam().pszText, "list.csv", samples, error)) << error.Format();
  std::vector<std::pair<std::string, std::string>> got;
  std::vector<int> lines;
  for (const CSequenceSample& sample : samples) {
    got.emplace_back(sample.m_strVial, sample.m_strMethod);
    lines.push_back(sample.m_nLine);
    // The number and the text of a vial are kept side by side; the comparison holds for rows whose
    // vials are written without leading zeros.
    EXPECT_EQ(std::to_string(sample.m_nVial), sample.m_strVial);
  }
  EXPECT_EQ(got, GetParam().samples);
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SequenceGoodTest,
    ::testing::Values(CGoodList{"Plain", "1,plasma\n2,plasma\n", {{"1", "plasma"}, {"2", "plasma"}}, {1, 2}},
                      CGoodList{"HeadingCommentsBlanks",
                                "# batch 7\n\nvial,method\n  \n62,plasma\n#61,plasma\n63,plasma",
                                {{"62", "plasma"}, {"63", "plasma"}},
                                {5, 7}},
                      CGoodList{"HeadingInCapitals", "VIAL , Method\r\n5,std\r\n", {{"5", "std"}}, {2}},
                      CGoodList{"BlanksAroundFields", "  7 ,  plasma screen  \n", {{"7", "plasma screen"}}, {1}},
                      CGoodList{"QuotedMethodWithComma",
                                "8,\"Plasma, v2\"\n9,\"say \"\"hi\"\"\"\n",
                                {{"8", "Plasma, v2"}, {"9", "say \"hi\""}},
                                {1, 2}},
                      CGoodList{"VialZero", "0,rinse-only\n", {{"0", "rinse-only"}}, {1}},
                      CGoodList{"ByteOrderMark", "\xEF\xBB\xBFvial,method\n3,plasma\n", {{"3", "plasma"}}, {2}}),
    [](const ::testing::TestParamInfo<CGoodList>& paramInfo) { return std::string(paramInfo.param.pszName); });

class SequenceBadTest : public ::testing::TestWithParam<CBadList> {};

TEST_P(SequenceBadTest, NamesTheLineAndWhatIsWrong) {
  std::vector<CSequenceSample> samples;
  CSequenceError error;
  ASSERT_FALSE(ParseSequenceText(GetParam().pszText, "list.csv", samples, error));
  EXPECT_TRUE(samples.empty());
  EXPECT_EQ(error.m_nLine, GetParam().nLine) << error.Format();
  EXPECT_NE(error.m_strReason.find(GetParam().pszReasonPart), std::string::npos) << error.m_strReason;
  const std::string strPrefix =
      GetParam().nLine > 0 ? "list.csv:" + std::to_string(GetParam().nLine) + ": " : "list.csv: ";
  EXPECT_EQ(error.Format().rfind(strPrefix, 0), 0u) << error.Format();
}

// The table keeps a bare pointer into this string, so it has to outlive the tests; a temporary in
// the row would leave the pointer dangling.
const std::string kLongVialLine = std::string(300, '9') + ",plasma\n";

// A heading counts only ahead of the first sample; in HeadingLaterOn "vial" is read as a vial
// number and fails. A vial too large for its type gets the same reason as one that is no number,
// and an overlong one is quoted shortened, with its full length.
INSTANTIATE_TEST_SUITE_P(
    Lists, SequenceBadTest,
    ::testing::Values(CBadList{"Semicolon", "1,plasma\n2;plasma\n", 2, "expected two fields"},
                      CBadList{"ThreeFields", "1,plasma,extra\n", 1, "found 3"},
                      CBadList{"VialNotANumber", "1,plasma\nA1,plasma\n", 2, "\"A1\" is not a whole number"},
                      CBadList{"VialWithTail", "12b,plasma\n", 1, "not a whole number"},
                      CBadList{"NegativeVial", "-3,plasma\n", 1, "of 0 or more"},
                      CBadList{"VialTooLarge", "99999999999,plasma\n", 1, "not a whole number"},
                      CBadList{"VialOf300Digits", kLongVialLine.c_str(), 1,
                               "the vial \"999999999999999999999999\xE2\x80\xA6\" (300 characters) is not"},
                      CBadList{"MethodMissing", "4,\n", 1, "the method is missing"},
                      CBadList{"VialMissing", ",plasma\n", 1, "the vial is missing"},
                      CBadList{"HeadingLaterOn", "1,plasma\nvial,method\n", 2, "\"vial\" is not a whole number"},
                      CBadList{"UnclosedQuote", "1,\"plasma\n", 1, "not closed"},
                      CBadList{"TextAfterQuote", "1,\"plasma\" x\n", 1, "after the closing quote"},
                      CBadList{"OnlyComments", "# nothing\n\n", 0, "holds no samples"}),
    [](const ::testing::TestParamInfo<CBadList>& paramInfo) { return std::string(paramInfo.param.pszName); });

TEST(SequenceFileTest, BinaryDataIsNotASampleList) {
  std::vector<CSequenceSample> samples;
  CSequenceError error;
  // The length is given because the literal holds a NUL: without it the string would end after
  // "1,pla", and the case would test a different text.
  EXPECT_FALSE(ParseSequenceText(std::string("1,pla\0sma\n", 10), "list.csv", samples, error));
  EXPECT_EQ(error.Format(), "list.csv:1: not a text file (the line holds a NUL byte)");
}

TEST(SequenceFileTest, AFileThatIsNotThereIsAFaultOfTheFile) {
  std::vector<CSequenceSample> samples;
  CSequenceError error;
  ASSERT_FALSE(ReadSequenceFile("/nonexistent-folder/list.csv", samples, error));
  EXPECT_EQ(error.Format(), "/nonexistent-folder/list.csv: cannot open the sample list: No such file or directory");
  // This path exists but is a folder, so it gets a reason of its own. The same error object is
  // used again and must carry the new fault.
  ASSERT_FALSE(ReadSequenceFile("/tmp", samples, error));
  EXPECT_NE(error.m_strReason.find("not a file"), std::string::npos) << error.m_strReason;
}

TEST(SequenceFileTest, CsvFieldQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("plasma"), "plasma");
  EXPECT_EQ(CsvField("Plasma, v2"), "\"Plasma, v2\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Blanks around an unquoted field are dropped on reading, so a leading blank survives only
  // inside quotes.
  EXPECT_EQ(CsvField(" padded"), "\" padded\"");
  std::vector<std::string> fields;
  std::string strReason;
  // There and back: the first field is written as "a,""b""", so its comma does not split the line
  // and two fields return, not three.
  ASSERT_TRUE(SplitCsvLine(CsvField("a,\"b\"") + "," + CsvField("c"), fields, strReason));
  EXPECT_EQ(fields, (std::vector<std::string>{"a,\"b\"", "c"}));
}
