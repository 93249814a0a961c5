// The method file format: every way a file can be broken gives no method and a reason with its
// place; what is written reads back as it was; settings the record does not know are passed over.

#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "methodrecord/MethodFileTestSupport.h"
#include "platform/fileaccess/CFileS.h"
#include "platform/methodrecord/MethodFile.h"
#include "platform/methodrecord/MethodFileFormat.h"

namespace {

// The good text with the line of one setting replaced, or taken out when strLine is empty.
std::string WithLine(const std::string& strKey, const std::string& strLine) {
  std::string strText;
  std::size_t nStart = 0;
  // The loop relies on the good text ending in a newline, so that find has a hit for each line.
  // With npos, nEnd + 1 would wrap to 0 and the loop would start over.
  while (nStart < kGoodMethodText.size()) {
    const std::size_t nEnd = kGoodMethodText.find('\n', nStart);
    const std::string strOld = kGoodMethodText.substr(nStart, nEnd - nStart);
    // The " =" after the key keeps one setting from matching another that begins the same way:
    // "rinse =" does not match the line "rinse_time = 10". rfind with position 0 tests only the
    // start of the line.
    if (strOld.rfind(strKey + " =", 0) == 0) {
      if (!strLine.empty()) {
        strText += strLine + "\n";
      }
    } else {
      strText += strOld + "\n";
    }
    nStart = nEnd + 1;
  }
  return strText;
}

// Builds the deep nesting of the table below: Repeat(".a", 50000) after an "a" gives a dotted key
// of 50001 parts.
std::string Repeat(const std::string& strPart, int nTimes) {
  std::string str;
  for (int i = 0; i < nTimes; ++i) {
    str += strPart;
  }
  return str;
}

const std::string kTooDeep = "nested deeper than 64 levels";

// Keeps the good text up to and including the first place where strAfter occurs, so strAfter must
// occur in it. "# a flag\n" first matches at the end of the standards line, since the rinse line
// goes on with a colon after "# a flag". The cut text therefore lacks rinse_time and all that
// follows.
std::string CutAt(const std::string& strAfter) {
  return kGoodMethodText.substr(0, kGoodMethodText.find(strAfter) + strAfter.size());
}

// What stands at the path before the read: a file with the text, nothing at all, or a folder. The
// last two must already fail at Open.
enum class EFile { text, none, folder };

// One broken file and the reason expected for it. The same expectation is checked against both
// ways of reading, so a row cannot allow for a difference between them.
struct CBrokenFile {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique in the table.
  const char* pszName;
  std::string strText;
  std::string strKey;     // the setting the reason names; empty for the whole file
  int nLine;              // 0: no place in the file
  // A 0 is compared like any other number, so such a row demands that the error gives no column. A
  // -1 is used where the file is not valid TOML and only the line is pinned down.
  int nColumn;            // 0: no place; -1: not checked
  std::string strReason;  // a part of the reason
  // The default lets the rows that hold text leave this field out.
  EFile eFile = EFile::text;
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const CBrokenFile& c) { return os << c.pszName; }

// Nearly all rows change one thing in the good text, so the places follow from it. In "rack_types
// = [0, 2, 3, 2147483648]" the bracket is at column 14 and the numbers at 15, 18, 21 and 24, hence
// column 24 for rack 4. Errors in the text as a whole have no key, and a missing setting has a key
// but no place.
std::vector<CBrokenFile> BrokenFiles() {
  // Expected after the number itself. Two checks apply to a wait: 2147483648 does not fit the
  // integer and gets this reason, while 2147483647 fits and is refused by the range in seconds.
  const std::string kInt32 = "is out of range: a setting is a 32-bit signed integer";
  // Columns count bytes from 1: the NUL follows seven other bytes and is at column 8. Embedded
  // NULs need the std::string constructor with a length, as a plain literal would end at the first
  // one. The split literals keep a following letter such as "e" from being read as part of the hex
  // escape.
  std::vector<CBrokenFile> cases = {
      {"NoFile", "", "", 0, 0, "cannot open the method file: No such file or directory", EFile::none},
      {"Folder", "", "", 0, 0, "it is a folder, not a file: a method file must be a regular file", EFile::folder},
      {"Empty", "", "", 0, 0, "the file is empty"},
      {"NotToml", "this is not a method\n", "", 1, -1, "not a TOML file"},
      {"BinaryWithNul",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\x03\0",
                   12),
       "", 1, 8, "binary data (a NUL byte)"},
      {"InvalidUtf8", "kind = \"TalvaneTX500\"\nversion = 1\n\xff\xfe\xfd\n", "", 3, 1, "not UTF-8 text"},
      {"Latin1Description",
       WithLine("description",
                "description = \"Gr\xFC\xDF"
                "e\""),
       "", 10, 18, "not UTF-8 text"},
      {"AnotherKind", WithLine("kind", "kind = \"OtherSampler\""), "kind", 1, 1,
       "\"OtherSampler\", not \"TalvaneTX500\""},
      {"KindNotAString", WithLine("kind", "kind = 500"), "kind", 1, 1, "expected a string, found an integer"},
      {"NoKind", WithLine("kind", ""), "kind", 0, 0, "missing"},
      {"AnotherVersion", WithLine("version", "version = 2"), "version", 2, 1, "version 2 of the format"},
      {"VersionNotAnInteger", WithLine("version", "version = \"1\""), "version", 2, 1,
       "expected an integer, found a string"},
      {"NoVersion", WithLine("version", ""), "version", 0, 0, "missing"},
      {"NoRackTypes", WithLine("rack_types", ""), "rack_types", 0, 0, "missing"},
      {"NoRinse", WithLine("rinse", ""), "rinse", 0, 0, "missing"},
      {"NoStandards", WithLine("standards", ""), "standards", 0, 0, "missing"},
      {"NoRinseTime", WithLine("rinse_time", ""), "rinse_time", 0, 0, "missing"},
      {"NoDownTime", WithLine("down_time", ""), "down_time", 0, 0, "missing"},
      {"NoDefaultVial", WithLine("default_vial", ""), "default_vial", 0, 0, "missing"},
      {"NoDownValue", WithLine("down_value", ""), "down_value", 0, 0, "missing"},
      {"RinseTimeString", WithLine("rinse_time", "rinse_time = \"10\""), "rinse_time", 6, 1,
       "expected an integer, found a string"},
      {"RinseFloat", WithLine("rinse", "rinse = 1.5"), "rinse", 4, 1,
       "expected an integer or true / false, found a floating-point number"},
      {"StandardsString", WithLine("standards", "standards = \"yes\""), "standards", 5, 1, "found a string"},
      {"DownTimeDate", WithLine("down_time", "down_time = 1979-05-27"), "down_time", 7, 1,
       "expected an integer, found a date"},
      {"DefaultVialBoolean", WithLine("default_vial", "default_vial = true"), "default_vial", 8, 1,
       "expected an integer, found a boolean"},
      {"DownValueArray", WithLine("down_value", "down_value = [50]"), "down_value", 9, 1,
       "expected an integer, found an array"},
      {"DownValueTable", WithLine("down_value", "  down_value = { value = 50 }"), "down_value", 9, 3, "found a table"},
      {"RackTypesNotArray", WithLine("rack_types", "rack_types = 4"), "rack_types", 3, 1,
       "expected an array of 4 integers (racks 1 to 4), found an integer"},
      {"DescriptionNotString", WithLine("description", "description = 5"), "description", 10, 1,
       "expected a string, found an integer"},
      {"DownTimeAboveInt32", WithLine("down_time", "down_time = 2147483648"), "down_time", 7, 1,
       "2147483648 " + kInt32},
      {"RinseTimeBelowInt32", WithLine("rinse_time", "rinse_time = -2147483649"), "rinse_time", 6, 1,
       "-2147483649 " + kInt32},
      {"FlagAboveInt32", WithLine("rinse", "rinse = 4294967297"), "rinse", 4, 1, "4294967297 " + kInt32},
      {"RackTypeAboveInt32", WithLine("rack_types", "rack_types = [0, 2, 3, 2147483648]"), "rack_types", 3, 24,
       "rack 4: 2147483648 " + kInt32},
      {"BeyondSixtyFourBits", WithLine("default_vial", "default_vial = 99999999999999999999"), "", 8, -1,
       "not a TOML file"},
      {"ThreeRackTypes", WithLine("rack_types", "rack_types = [0, 2, 3]"), "rack_types", 3, 1,
       "expected 4 integers (racks 1 to 4), found 3"},
      {"FiveRackTypes", WithLine("rack_types", "rack_types = [0, 2, 3, 4, 1]"), "rack_types", 3, 1, "found 5"},
      {"RackTypeString", WithLine("rack_types", "rack_types = [\"0\", 2, 3, 4]"), "rack_types", 3, 15,
       "rack 1: expected an integer, found a string"},
      {"RackTypeFloat", WithLine("rack_types", "rack_types = [0, 2, 3.5, 4]"), "rack_types", 3, 21,
       "rack 3: expected an integer, found a floating-point number"},
      {"RackTypeBoolean", WithLine("rack_types", "rack_types = [0, 2, 3, true]"), "rack_types", 3, 24,
       "rack 4: expected an integer, found a boolean"},
      {"RackTypeNested", WithLine("rack_types", "rack_types = [0, [2], 3, 4]"), "rack_types", 3, 18,
       "rack 2: expected an integer, found an array"},
      {"TruncatedInArray", CutAt("[0, 2,"), "", 3, -1, "not a TOML file"},
      {"TruncatedInString", CutAt("\"Plas"), "", 10, -1, "not a TOML file"},
      {"TruncatedAfterALine", CutAt("# a flag\n"), "rinse_time", 0, 0, "missing"},
      {"SettingTwice", kGoodMethodText + "rinse = 0\n", "", 11, -1, "not a TOML file"},
      // Waits have a range of their own: 0 to an hour.
      {"RinseTimeAboveAnHour", WithLine("rinse_time", "rinse_time = 3601"), "rinse_time", 6, 1,
       "3601 is out of range: seconds, from 0 to 3600 (an hour)"},
      {"RinseTimeNegative", WithLine("rinse_time", "rinse_time = -1"), "rinse_time", 6, 1,
       "-1 is out of range: seconds, from 0 to 3600 (an hour)"},
      {"DownTimeLargestInt", WithLine("down_time", "down_time = 2147483647"), "down_time", 7, 1,
       "2147483647 is out of range: seconds, from 0 to 3600 (an hour)"},
      {"DownTimeSmallestInt", WithLine("down_time", "  down_time = -2147483648"), "down_time", 7, 3,
       "-2147483648 is out of range: seconds"},
      // Nesting past what the TOML reader's stack takes: refused before it reads, at the line.
      {"DeepDottedKey", kGoodMethodText + "a" + Repeat(".a", 50000) + " = 1\n", "", 11, 0, kTooDeep},
      {"DeepTableHeader", kGoodMethodText + "[a" + Repeat(".a", 50000) + "]\n", "", 11, 0, kTooDeep},
      {"DeepArrayOfTables", kGoodMethodText + "[[a" + Repeat(".a", 50000) + "]]\n", "", 11, 0, kTooDeep},
      {"DeepArrays", WithLine("rack_types", "rack_types = " + Repeat("[", 100000)), "", 3, 0, kTooDeep},
      {"DeepArraysOverLines", WithLine("rack_types", "rack_types = " + Repeat("[\n", 100)), "", 67, 0, kTooDeep},
      {"DeepInlineTables", kGoodMethodText + "x = " + Repeat("{a = ", 50000) + "\n", "", 11, 0, kTooDeep},
      {"DeepDottedKeyInAnInlineTable", kGoodMethodText + "x = {a" + Repeat(".a", 50000) + " = 1}\n", "", 11, 0,
       kTooDeep},
      {"VeryLarge", kGoodMethodText + "# " + std::string(2u << 20, 'x') + "\n", "", 0, 0,
       "more than a method file may have (1 MiB, 1048576 bytes)"},
  };
  return cases;
}

// Each row runs as a test of its own with a fresh folder, so a file or folder made for one row is
// not there for the next.
class BrokenMethodFileTest : public ::testing::TestWithParam<CBrokenFile> {
 protected:
  ScopedTempDir m_folder{"trevora-methodfile"};
};

// Shared by both ways of reading, so that the error kept in the record and the one handed back by
// ReadMethodFile must agree in file, key, place and reason.
void ExpectReason(const CMethodFileError& error, const CBrokenFile& c, const std::string& strPath) {
  EXPECT_EQ(error.m_strFile.Str(), strPath);
  EXPECT_EQ(error.m_strKey.Str(), c.strKey);
  EXPECT_EQ(error.m_nLine, c.nLine);
  // Only negative values skip the check. The deep nesting rows have a line but column 0, and that
  // 0 must come back.
  if (c.nColumn >= 0) {
    EXPECT_EQ(error.m_nColumn, c.nColumn);
  }
  // Only a part of the reason is looked for, since a row may give just the words that tell its
  // case from others, such as "found 5".
  EXPECT_NE(error.m_strReason.Str().find(c.strReason), std::string::npos) << error.m_strReason.Str();
  // The text a host shows leads with the place, then the setting.
  std::string strPlace = strPath;
  // Stops after the line's colon so that it fits both shapes, "path:11: " without a column and
  // "path:6:1: " with one. The column has already been compared above.
  if (c.nLine > 0) {
    strPlace += ":" + std::to_string(c.nLine) + ":";
  } else {
    strPlace += ": ";
  }
  const std::string strShown = error.Format().Str();
  // rfind from position 0 is a test for the start: the path and line must come first, not merely
  // occur somewhere.
  EXPECT_EQ(strShown.rfind(strPlace, 0), 0u) << strShown;
  // Without a key the search would be for ": : ", which a reason about the whole file has no cause
  // to contain.
  if (!c.strKey.empty()) {
    EXPECT_NE(strShown.find(": " + c.strKey + ": "), std::string::npos) << strShown;
  }
}

// Reads the same broken file twice, first through an open file and Archive, then through
// ReadMethodFile. After each failure the record must hold what it held before.
TEST_P(BrokenMethodFileTest, DoesNotLoadAndSaysWhatAndWhere) {
  const CBrokenFile& c = GetParam();
  const std::string strPath = m_folder.FilePath("broken.tx500");
  // For EFile::none neither branch runs and the path stays empty, which is what the "No such file
  // or directory" row needs.
  if (c.eFile == EFile::text) {
    WriteText(strPath, c.strText);
  } else if (c.eFile == EFile::folder) {
    ASSERT_EQ(::mkdir(strPath.c_str(), 0755), 0);
  }

  // As the module reads a method: open, then Archive.
  CTalvaneTX500Method method = MarkedMethod();
  CFileS file;
  // A missing file or a folder does not get past Open, so Archive is never reached and its reason
  // is checked only through ReadMethodFile further down.
  if (file.Open(strPath.c_str(), 0, nullptr)) {
    ASSERT_EQ(c.eFile, EFile::text);
    // Zero and negative results both count as failure here. The details are in
    // GetLastArchiveError.
    EXPECT_LE(method.Archive(&file, 0), 0);
    ExpectReason(method.GetLastArchiveError(), c, strPath);
  } else {
    EXPECT_NE(c.eFile, EFile::text) << "a file that exists must open";
  }
  ExpectSameSettings(method, MarkedMethod());

  // As a host checks one: the same verdict and reason in one call.
  CMethodFileError error;
  std::vector<CMethodFileError> warnings;
  // Takes the path instead of an open file, so this call also has to explain the rows whose file
  // could not be opened.
  EXPECT_FALSE(ReadMethodFile(strPath.c_str(), method, &error, &warnings));
  ExpectReason(error, c, strPath);
  ExpectSameSettings(method, MarkedMethod());
}

// The last argument names each test after its row. Without it the tests would be numbered, and a
// new row in the middle would shift the numbers.
INSTANTIATE_TEST_SUITE_P(MethodFile, BrokenMethodFileTest, ::testing::ValuesIn(BrokenFiles()),
                         [](const ::testing::TestParamInfo<CBrokenFile>& tested) {
                           return std::string(tested.param.pszName);
                         });

// For the tests that are not driven by a table. Each gets its own empty folder, which lets some of
// them compare the folder's whole contents.
class MethodFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* pszName) const { return m_folder.FilePath(pszName); }
  ScopedTempDir m_folder{"trevora-methodfile"};
};

TEST_F(MethodFileTest, ReadsTheExample) {
  WriteText(Path("plasma.tx500"), kGoodMethodText);
  CTalvaneTX500Method method = MarkedMethod();
  CMethodFileError error;
  std::vector<CMethodFileError> warnings;
  // Stops the test on failure, since the comparisons below would only repeat that nothing was
  // read. The error's text goes into the message.
  ASSERT_TRUE(ReadMethodFile(Path("plasma.tx500").c_str(), method, &error, &warnings)) << error.Format().Str();
  // A successful read must leave the error empty, so that a caller may test the error as well as
  // the result.
  EXPECT_TRUE(error.IsEmpty());
  EXPECT_TRUE(warnings.empty());
  const int nRackTypes[4] = {0, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(method.m_nRackType[i], nRackTypes[i]);
  }
  EXPECT_EQ(method.m_bRinse, 1);
  EXPECT_EQ(method.m_bStandards, 0);
  EXPECT_EQ(method.m_nRinseTime, 10);
  EXPECT_EQ(method.m_nDownTime, 5);
  EXPECT_EQ(method.m_nDefaultVial, 1);
  EXPECT_EQ(method.m_nDownValue, 50);
  EXPECT_EQ(method.m_strDescription.Str(), "Plasma screen, 4 racks");
}

// Only settings that differ from the defaults are assigned. Rack 1, standards and default_vial
// come from the constructor, and the expected text fixes them at 0, 0 and 1.
TEST_F(MethodFileTest, WritesExactlyTheFormat) {
  CTalvaneTX500Method method;
  method.m_nRackType[1] = 2;
  method.m_nRackType[2] = 3;
  method.m_nRackType[3] = 4;
  method.m_bRinse = 1;
  method.m_nRinseTime = 10;
  method.m_nDownTime = 5;
  method.m_nDownValue = 50;
  method.m_strDescription = "Plasma screen, 4 racks";
  CMethodFileError error;
  ASSERT_TRUE(WriteMethodFile(Path("plasma.tx500").c_str(), method, &error)) << error.Format().Str();
  // The comparison is byte for byte, so the order of the settings, the padding and the comments
  // after the values are part of what the writer must keep.
  EXPECT_EQ(ReadText(Path("plasma.tx500")), kGoodMethodText);

  // The second write goes to the same path, so it also shows that an existing file is replaced
  // whole, with no rest of the longer text left behind.
  method.m_strDescription.Empty();
  ASSERT_TRUE(WriteMethodFile(Path("plasma.tx500").c_str(), method, &error)) << error.Format().Str();
  EXPECT_EQ(ReadText(Path("plasma.tx500")), WithLine("description", "")) << "no description line when there is none";
}

// Uses the freedom TOML gives and the writer does not use: settings in another order with kind and
// version last, an array over several lines with a trailing comma, and no blanks around "=".
TEST_F(MethodFileTest, ReadsAFileWrittenByHand) {
  WriteText(Path("hand.tx500"),
            "# written by hand\n"
            "description = 'literal \\ string'\n"
            "down_value=7\n"
            "  default_vial = -3\n"
            "rack_types = [ 1,\n  1, 1,\n  1, ]  # one per rack\n"
            "rinse = true\nstandards = false\n"
            "rinse_time = 0x10\ndown_time = 1_000\n"
            "kind = \"TalvaneTX500\"\nversion = 1\n");
  CTalvaneTX500Method method;
  CMethodFileError error;
  ASSERT_TRUE(ReadMethodFile(Path("hand.tx500").c_str(), method, &error)) << error.Format().Str();
  for (const int nType : method.m_nRackType) {
    EXPECT_EQ(nType, 1);
  }
  // The flags are written here as true and false and are stored as 1 and 0.
  EXPECT_EQ(method.m_bRinse, 1);
  EXPECT_EQ(method.m_bStandards, 0);
  // Hexadecimal 0x10 is 16, and the underscore in 1_000 only groups digits.
  EXPECT_EQ(method.m_nRinseTime, 16);
  EXPECT_EQ(method.m_nDownTime, 1000);
  // A negative vial is accepted: unlike the two waits, this setting has no range narrower than the
  // integer.
  EXPECT_EQ(method.m_nDefaultVial, -3);
  EXPECT_EQ(method.m_nDownValue, 7);
  // Single quotes make a TOML literal string, in which a backslash stands for itself. The file
  // holds one backslash, and so must the record.
  EXPECT_EQ(method.m_strDescription.Str(), "literal \\ string");
}

// The settings of one record, grouped in arrays to keep the table short. nFlags holds rinse, then
// standards.
struct CRoundTrip {
  const char* pszName;
  int nRackType[4];
  int nFlags[2];
  int nNumbers[4];  // rinse time, down time, default vial, down value
  std::string strDescription;
};

std::ostream& operator<<(std::ostream& os, const CRoundTrip& c) { return os << c.pszName; }

class MethodRoundTripTest : public ::testing::TestWithParam<CRoundTrip> {
 protected:
  ScopedTempDir m_folder{"trevora-methodfile"};
};

TEST_P(MethodRoundTripTest, ReadsBackAsWritten) {
  const CRoundTrip& c = GetParam();
  CTalvaneTX500Method written;
  for (int i = 0; i < 4; ++i) {
    written.m_nRackType[i] = c.nRackType[i];
  }
  // The flags are plain integers in the record, so values such as 7 and -2 must come back
  // unchanged and not as 1.
  written.m_bRinse = c.nFlags[0];
  written.m_bStandards = c.nFlags[1];
  written.m_nRinseTime = c.nNumbers[0];
  written.m_nDownTime = c.nNumbers[1];
  written.m_nDefaultVial = c.nNumbers[2];
  written.m_nDownValue = c.nNumbers[3];
  written.m_strDescription = CString(std::string_view(c.strDescription));

  const std::string strPath = m_folder.FilePath("trip.tx500");
  CFileS out;
  ASSERT_TRUE(out.Open(strPath.c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
  // The second argument chooses the direction: 1 writes the record, 0 reads it.
  ASSERT_EQ(written.Archive(&out, 1), 1) << written.GetLastArchiveError().Format().Str();
  // The writer is finished with the file before the same path is opened for reading.
  out.Close();

  // A setting the reader left out would keep its marked value, such as 17 for the rinse time, and
  // so differ from what was written.
  CTalvaneTX500Method read = MarkedMethod();
  CFileS in;
  ASSERT_TRUE(in.Open(strPath.c_str(), 0, nullptr));
  ASSERT_GT(read.Archive(&in, 0), 0) << read.GetLastArchiveError().Format().Str() << "\n" << ReadText(strPath);
  // Any warning would mean that the writer puts out a setting the reader does not know.
  EXPECT_TRUE(read.GetLastArchiveWarnings().empty());
  ExpectSameSettings(read, written);
}

// The waits stay at 0 and 3600 even in the row for the ends of the integer, because a wait outside
// that range is refused on writing. The other numbers go to INT_MIN and INT_MAX. The descriptions
// hold characters that must be escaped or that would end a TOML string early.
INSTANTIATE_TEST_SUITE_P(
    MethodFile, MethodRoundTripTest,
    ::testing::Values(
        CRoundTrip{"Defaults", {0, 0, 0, 0}, {0, 0}, {0, 0, 1, 0}, ""},
        CRoundTrip{"EndsOfInt32", {INT_MIN, INT_MAX, -1, 5}, {INT_MIN, INT_MAX}, {0, 3600, INT_MAX, INT_MIN}, "x"},
        CRoundTrip{"EndsOfTheWaits", {0, 0, 0, 0}, {0, 0}, {3600, 0, 0, -1}, ""},
        CRoundTrip{"FlagsOtherThanOne", {4, 3, 2, 1}, {7, -2}, {30, 12, 84, 255}, "flags"},
        CRoundTrip{"QuotesAndBackslashes",
                   {0, 2, 3, 4},
                   {1, 0},
                   {10, 5, 1, 50},
                   "say \"hi\" to C:\\methods\\ and \\\\server\\"},
        CRoundTrip{"NewlinesAndTabs", {0, 2, 3, 4}, {1, 0}, {10, 5, 1, 50}, "line 1\nline 2\r\n\tindented\n"},
        CRoundTrip{"ControlCharacters", {0, 0, 0, 0}, {0, 0}, {0, 0, 1, 0}, std::string("\x01\x1f\x7f\b\f end", 9)},
        CRoundTrip{"TomlLookalikes", {0, 0, 0, 0}, {0, 0}, {0, 0, 1, 0}, "\"\"\" ''' # not a comment [table] = 1"},
        CRoundTrip{"Utf8",
                   {0, 0, 0, 0},
                   {0, 0},
                   {0, 0, 1, 0},
                   "Pr\xC3\xBC"
                   "fung \xC2\xB5g \xE2\x82\xAC \xF0\x9F\xA7\xAA"}),
    [](const ::testing::TestParamInfo<CRoundTrip>& tested) { return std::string(tested.param.pszName); });

TEST_F(MethodFileTest, PassesOverUnknownSettingsWithAWarning) {
  WriteText(Path("extra.tx500"), kGoodMethodText + "operator = \"ann\"\n[extras]\nlamp = 3\n");
  CTalvaneTX500Method method;
  CFileS file;
  ASSERT_TRUE(file.Open(Path("extra.tx500").c_str(), 0, nullptr));
  ASSERT_EQ(method.Archive(&file, 0), 1) << method.GetLastArchiveError().Format().Str();
  EXPECT_EQ(method.m_nDownValue, 50);

  const std::vector<CMethodFileError>& warnings = method.GetLastArchiveWarnings();
  // Two warnings for three added lines: the unknown table is reported once, and lamp inside it
  // gets no warning of its own.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].m_strKey.Str(), "operator");
  EXPECT_EQ(warnings[0].m_nLine, 11);
  EXPECT_EQ(warnings[0].m_nColumn, 1);
  EXPECT_EQ(warnings[1].m_strKey.Str(), "extras");
  EXPECT_EQ(warnings[1].m_nLine, 12);
  EXPECT_EQ(warnings[0].Format().Str(),
            Path("extra.tx500") + ":11:1: operator: a setting this method does not know, passed over");

  // They are not in the record: writing the method back leaves them out.
  CMethodFileError error;
  ASSERT_TRUE(WriteMethodFile(Path("back.tx500").c_str(), method, &error)) << error.Format().Str();
  EXPECT_EQ(ReadText(Path("back.tx500")), kGoodMethodText);
}

TEST_F(MethodFileTest, ADescriptionThatIsNotUtf8IsNotWrittenAndTheOldFileStays) {
  WriteText(Path("keep.tx500"), kGoodMethodText);
  CTalvaneTX500Method method;
  method.m_strDescription =
      "Gr\xFC\xDF"
      "e";  // Latin-1, not UTF-8
  CFileS file;
  // Opening with modeCreate must not empty the old file. The new text takes its place only if the
  // write succeeds, which the checks below rely on.
  ASSERT_TRUE(file.Open(Path("keep.tx500").c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
  EXPECT_EQ(method.Archive(&file, 1), 0);
  const CMethodFileError& error = method.GetLastArchiveError();
  EXPECT_EQ(error.m_strKey.Str(), "description");
  // Bytes count from 1: "G" and "r" are the first two, and the third cannot start a character in
  // UTF-8.
  EXPECT_NE(error.m_strReason.Str().find("not UTF-8 text (byte 3)"), std::string::npos) << error.m_strReason.Str();
  EXPECT_EQ(error.m_strFile.Str(), Path("keep.tx500"));
  EXPECT_FALSE(file.IsOpen()) << "the replacement was given up";
  EXPECT_EQ(ReadText(Path("keep.tx500")), kGoodMethodText);
  // Comparing the whole folder shows that no half-written replacement is left next to the old
  // file.
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"keep.tx500"});
}

TEST_F(MethodFileTest, ParsesTextWithoutAFile) {
  CTalvaneTX500Method method;
  CMethodFileError error;
  // The second argument only stands in for the file name in reasons, as the "inline:6:1:" below
  // shows. No file of that name is needed.
  EXPECT_TRUE(ParseMethodText(kGoodMethodText, "inline", method, &error));
  EXPECT_EQ(method.m_nRackType[3], 4);
  EXPECT_FALSE(ParseMethodText(WithLine("rinse_time", "rinse_time = \"10\""), "inline", method, &error));
  EXPECT_EQ(error.Format().Str(), "inline:6:1: rinse_time: expected an integer, found a string");
}

// A wait outside its range would make a file that does not load again: it is not written, and
// the old file stays.
TEST_F(MethodFileTest, AWaitOutsideItsRangeIsNotWrittenAndTheOldFileStays) {
  WriteText(Path("keep.tx500"), kGoodMethodText);
  struct CCase {
    int nRinseTime;
    int nDownTime;
    const char* pszKey;
    std::string strReason;
  };
  // Each case breaks one wait and keeps the other in range, so the key in the error must name the
  // one that is wrong.
  for (const CCase& c : {CCase{3601, 5, "rinse_time", "3601 is out of range: seconds, from 0 to 3600 (an hour)"},
                         CCase{10, INT_MAX, "down_time", "2147483647 is out of range"},
                         CCase{INT_MIN, 5, "rinse_time", "-2147483648 is out of range"}}) {
    SCOPED_TRACE(c.pszKey);
    CTalvaneTX500Method method;
    method.m_nRinseTime = c.nRinseTime;
    method.m_nDownTime = c.nDownTime;
    CMethodFileError error;
    EXPECT_FALSE(WriteMethodFile(Path("keep.tx500").c_str(), method, &error));
    EXPECT_EQ(error.m_strKey.Str(), c.pszKey);
    EXPECT_NE(error.m_strReason.Str().find(c.strReason), std::string::npos) << error.Format().Str();
    EXPECT_EQ(error.m_strFile.Str(), Path("keep.tx500"));
    // Checked in every round, which also means the next case starts from the same good file.
    EXPECT_EQ(ReadText(Path("keep.tx500")), kGoodMethodText);
    EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"keep.tx500"});
  }
}

}  // namespace
