// The line reader: lines come out as they were written (without their line ends) one at a time,
// and a line that is too long, one line too many or a NUL byte stops the reading with the file
// and the line; a file that is not a regular one is refused at the open.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "fileaccess/FileAccessTestSupport.h"
#include "platform/fileaccess/CLineReader.h"

namespace {

// Each row pairs a text and its limits with the lines that must come out and, for a fault, its
// line and a part of its reason. The parameterised test writes the text to a file, opens a reader
// on it and calls ReadLine until the result is no longer a line, then compares what it gathered.
// Opening must succeed in every row, so the faults in the table come from reading; the separate
// test at the end covers paths that Open refuses. One error object goes through Open and all the
// reads, so finding it empty at the end clears both steps.
struct CLinesCase {
  const char* pszName;
  std::string strText;
  CLineLimits limits;
  std::vector<std::string> lines;  // what comes out before the end or the fault
  // Lines count from 1, and in the fault rows this is one more than the size of lines, since the
  // lines before the fault have all been given out.
  int nFaultLine;                  // 0: the reader reaches the end
  std::string strReason;
};

// GoogleTest prints a failing parameter through this operator; it must stay in the same namespace
// as the struct to be found.
std::ostream& operator<<(std::ostream& os, const CLinesCase& c) { return os << c.pszName; }

class CLineReaderTest : public ::testing::TestWithParam<CLinesCase> {
 protected:
  ScopedTempDir m_folder{"trevora-lines"};
};

TEST_P(CLineReaderTest, GivesTheLinesThenTheEndOrTheFaultAtItsLine) {
  const CLinesCase& c = GetParam();
  const std::string strPath = m_folder.FilePath("list.csv");
  PutFile(strPath, c.strText);
  CLineReader reader(c.limits);
  CFileAccessError error;
  ASSERT_TRUE(reader.Open(strPath, error)) << error.Format();
  std::vector<std::string> lines;
  std::string strLine;
  CLineReader::EResult eResult;
  while ((eResult = reader.ReadLine(strLine, error)) == CLineReader::EResult::line) {
    lines.push_back(strLine);
    // Only the reader ends the loop, so one that kept giving lines would never return. The bound
    // lets one surplus line in, enough for the comparison below to fail and show it.
    ASSERT_LE(lines.size(), c.lines.size() + 1) << "more lines than were written";
  }
  EXPECT_EQ(lines, c.lines);
  if (c.nFaultLine == 0) {
    EXPECT_EQ(eResult, CLineReader::EResult::end);
    EXPECT_TRUE(error.IsEmpty()) << error.Format();
  } else {
    EXPECT_EQ(eResult, CLineReader::EResult::failed);
    EXPECT_EQ(error.m_nLine, c.nFaultLine);
    EXPECT_EQ(error.m_strFile, strPath);
    EXPECT_NE(error.m_strReason.find(c.strReason), std::string::npos) << error.m_strReason;
    // A search backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with the path and the line.
    EXPECT_EQ(error.Format().rfind(strPath + ":" + std::to_string(c.nFaultLine) + ": ", 0), 0u) << error.Format();
  }
  // Once stopped, it stays stopped, with the same answer.
  EXPECT_EQ(reader.ReadLine(strLine, error), eResult);
  // A stopped reader leaves no text behind, so the last good line cannot be taken for a new one.
  EXPECT_TRUE(strLine.empty());
}

// Eight bytes to a line and four lines to a file, so that rows can sit on a limit and one past it:
// "12345678" passes, also with a carriage return before its line feed, and "123456789" does not.
constexpr CLineLimits kTight{8, 4};

// The NUL row gives its length, 9, because a string made from the literal alone would end at the
// NUL. In its second line "2" and "," are columns 1 and 2, which puts the NUL in column 3.
INSTANTIATE_TEST_SUITE_P(
    Texts, CLineReaderTest,
    ::testing::Values(
        CLinesCase{"Empty", "", kTight, {}, 0, ""},
        CLinesCase{"Lines", "1,a\n2,b\n", kTight, {"1,a", "2,b"}, 0, ""},
        CLinesCase{"LastLineWithoutAnEnd", "1,a\n2,b", kTight, {"1,a", "2,b"}, 0, ""},
        CLinesCase{"CarriageReturnsLineFeeds", "1,a\r\n\r\n2,b\r\n", kTight, {"1,a", "", "2,b"}, 0, ""},
        CLinesCase{"ALoneCarriageReturnStaysInTheLine", "1\r2\n", kTight, {"1\r2"}, 0, ""},
        CLinesCase{"BlankLinesCount", "\n\n\n\n", kTight, {"", "", "", ""}, 0, ""},
        CLinesCase{"ExactlyTheLongestLine", "12345678\n", kTight, {"12345678"}, 0, ""},
        CLinesCase{"ExactlyTheLongestLineWithACarriageReturn", "12345678\r\n", kTight, {"12345678"}, 0, ""},
        CLinesCase{"ALineTooLong", "1,a\n123456789\n3,c\n", kTight, {"1,a"}, 2,
                   "the line is longer than a line of a sample list may be (8 bytes)"},
        CLinesCase{"AnEndlessLastLine", "1,a\n" + std::string(200000, 'x'), kTight, {"1,a"}, 2,
                   "longer than a line of a sample list may be (8 bytes)"},
        CLinesCase{"OneLineTooMany", "1\n2\n3\n4\n5\n", kTight, {"1", "2", "3", "4"}, 5,
                   "the sample list has more lines than it may have (4)"},
        CLinesCase{"ANulByte", std::string("1,a\n2,\0b\n", 9), kTight, {"1,a"}, 2,
                   "binary data (a NUL byte in column 3): a sample list is text"},
        CLinesCase{"LinesAcrossManyReads", std::string(70000, '\n') + "end\n", CLineLimits{8, 80000},
                   [] {
                     // Strings made by the vector's size are empty, as a line holding only a line
                     // feed must come out. With "end" that makes 70001 lines, under this row's
                     // limit of 80000.
                     std::vector<std::string> lines(70000);
                     lines.push_back("end");
                     return lines;
                   }(),
                   0, ""}),
    [](const ::testing::TestParamInfo<CLinesCase>& tested) { return std::string(tested.param.pszName); });

TEST(CLineReaderOpenTest, RefusesWhatIsNotARegularFileAtTheOpen) {
  ScopedTempDir folder("trevora-lines");
  // Nobody writes to this FIFO, so a plain blocking open would wait here and hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo(folder.FilePath("fifo").c_str(), 0600), 0);
  for (const std::string& strPath : {folder.FilePath("fifo"), folder.GetPath(), std::string("/dev/zero")}) {
    SCOPED_TRACE(strPath);
    CLineReader reader;
    CFileAccessError error;
    EXPECT_FALSE(reader.Open(strPath, error));
    EXPECT_NE(error.m_strReason.find("a sample list must be a regular file"), std::string::npos) << error.Format();
    std::string strLine;
    // After a refused open the answer is a failure, not the end, so a caller cannot mistake the
    // refused path for an empty list.
    EXPECT_EQ(reader.ReadLine(strLine, error), CLineReader::EResult::failed);
  }
}

}  // namespace
