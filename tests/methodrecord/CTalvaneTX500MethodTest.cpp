// The method record: its defaults and copies, Archive's answers to calls it cannot carry out,
// and a method saved under a name through the host's file names found again under that name.

#include <cerrno>
#include <string>
#include <vector>

#include "methodrecord/MethodFileTestSupport.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/fileaccess/CFileS.h"
#include "platform/methodrecord/MethodFile.h"
#include "support/ScopedEnv.h"

namespace {

// Each test works on files in its own temporary folder. Paths go to CFileS, and the open file goes
// to Archive, where mode 0 reads the file into the record and mode 1 writes the record to the
// file. A result above 0 is success; after a refusal the reason stays in the record's
// GetLastArchiveError. Saving and loading by name goes through AddMethodFileExtension before the
// open.
class CTalvaneTX500MethodTest : public ::testing::Test {
 protected:
  std::string Path(const char* pszName) const { return m_folder.FilePath(pszName); }
  ScopedTempDir m_folder{"trevora-method"};
};

TEST_F(CTalvaneTX500MethodTest, DefaultsAreAnEmptyMethodWithVialOne) {
  const CTalvaneTX500Method method;
  for (const int nType : method.m_nRackType) {
    EXPECT_EQ(nType, 0);
  }
  EXPECT_EQ(method.m_bRinse, 0);
  EXPECT_EQ(method.m_bStandards, 0);
  EXPECT_EQ(method.m_nRinseTime, 0);
  EXPECT_EQ(method.m_nDownTime, 0);
  EXPECT_EQ(method.m_nDefaultVial, 1);
  EXPECT_EQ(method.m_nDownValue, 0);
  EXPECT_TRUE(method.m_strDescription.IsEmpty());
  EXPECT_TRUE(method.GetLastArchiveError().IsEmpty());
  EXPECT_TRUE(method.IsKindOf(RUNTIME_CLASS(CPersistentObject)));
}

TEST_F(CTalvaneTX500MethodTest, CopiesAreWholeAndIndependent) {
  CTalvaneTX500Method original = MarkedMethod();
  CTalvaneTX500Method copy(original);
  ExpectSameSettings(copy, original);
  // Built first and assigned after, so that operator= runs here and not the copy constructor
  // again.
  CTalvaneTX500Method assigned;
  assigned = original;
  ExpectSameSettings(assigned, original);

  // An array element and a string are changed because storage shared between the copies would show
  // there first.
  copy.m_nRackType[2] = 99;
  copy.m_strDescription = "changed";
  EXPECT_EQ(original.m_nRackType[2], 13);
  EXPECT_EQ(original.m_strDescription.Str(), "marked");
}

TEST_F(CTalvaneTX500MethodTest, ArchiveRefusesWhatItCannotDo) {
  WriteText(Path("a.tx500"), kGoodMethodText);
  // Starts from values other than the defaults, so the comparison at the end would notice a
  // refused call that reset or partly filled the record.
  CTalvaneTX500Method method = MarkedMethod();

  EXPECT_LE(method.Archive(nullptr, 0), 0);
  EXPECT_NE(method.GetLastArchiveError().m_strReason.Str().find("no file is open"), std::string::npos);

  CFileS closed;
  EXPECT_LE(method.Archive(&closed, 1), 0);

  CFileS reading;
  ASSERT_TRUE(reading.Open(Path("a.tx500").c_str(), 0, nullptr));
  EXPECT_LE(method.Archive(&reading, 1), 0);
  EXPECT_NE(method.GetLastArchiveError().m_strReason.Str().find("not open for writing"), std::string::npos);
  // The file is still open for reading, so the mode number itself has to be the reason given.
  EXPECT_LE(method.Archive(&reading, 2), 0);
  EXPECT_NE(method.GetLastArchiveError().m_strReason.Str().find("archive mode 2"), std::string::npos);

  CFileS writing;
  // In MFC modeCreate empties an existing file at the open. Here the old text must still be there
  // at the end, with this object still open: opening alone must not cost the user a saved method.
  ASSERT_TRUE(writing.Open(Path("a.tx500").c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
  EXPECT_LE(method.Archive(&writing, 0), 0);
  EXPECT_NE(method.GetLastArchiveError().m_strReason.Str().find("open for writing"), std::string::npos);
  EXPECT_EQ(method.GetLastArchiveError().m_strFile.Str(), Path("a.tx500"));

  ExpectSameSettings(method, MarkedMethod());
  EXPECT_EQ(ReadText(Path("a.tx500")), kGoodMethodText);
}

TEST_F(CTalvaneTX500MethodTest, ReadingTwiceFromOneOpenFileReadsItWhole) {
  WriteText(Path("a.tx500"), kGoodMethodText);
  CFileS file;
  ASSERT_TRUE(file.Open(Path("a.tx500").c_str(), 0, nullptr));
  CTalvaneTX500Method first;
  ASSERT_EQ(first.Archive(&file, 0), 1);
  CTalvaneTX500Method second;
  // The first read has used up the file, and nothing rewinds or reopens it in between, so Archive
  // itself must start from the beginning.
  ASSERT_EQ(second.Archive(&file, 0), 1) << second.GetLastArchiveError().Format().Str();
  ExpectSameSettings(second, first);
}

TEST_F(CTalvaneTX500MethodTest, ASuccessfulArchiveClearsTheLastError) {
  WriteText(Path("bad.tx500"), "kind = 1\n");
  WriteText(Path("good.tx500"), kGoodMethodText);
  CTalvaneTX500Method method;
  CFileS bad;
  ASSERT_TRUE(bad.Open(Path("bad.tx500").c_str(), 0, nullptr));
  EXPECT_EQ(method.Archive(&bad, 0), 0);
  // Proves an error was stored; without it the last check would pass on a record that never had
  // one.
  EXPECT_FALSE(method.GetLastArchiveError().IsEmpty());
  CFileS good;
  ASSERT_TRUE(good.Open(Path("good.tx500").c_str(), 0, nullptr));
  EXPECT_EQ(method.Archive(&good, 0), 1);
  EXPECT_TRUE(method.GetLastArchiveError().IsEmpty()) << method.GetLastArchiveError().Format().Str();
}

TEST_F(CTalvaneTX500MethodTest, WriteMethodFileSaysWhyItCannotWrite) {
  // A path below a regular file fails with ENOTDIR even for root, whom permission bits would not
  // stop.
  WriteText(Path("plain"), "a regular file, not a folder");
  CMethodFileError error;
  EXPECT_FALSE(WriteMethodFile(Path("plain/a.tx500").c_str(), MarkedMethod(), &error));
  EXPECT_EQ(error.m_nOsError, ENOTDIR);
  EXPECT_EQ(error.Format().Str(), Path("plain/a.tx500") + ": cannot write a method file there: Not a directory");
  // The failed write leaves no partial or temporary file beside the blocker.
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"plain"});
}

// What LoadMethod does with a name, done here for a method saved under that name.
TEST_F(CTalvaneTX500MethodTest, AMethodSavedUnderANameIsFoundAgainUnderIt) {
  const ScopedEnv methods("TREVORA_METHODS", m_folder.GetPath());
  CTalvaneTX500Method written;
  // Every field set here gets a value other than its default, so one dropped on the way shows up
  // as a difference. The quotes and comma in the description test the writer's quoting.
  written.m_nRackType[0] = 4;
  written.m_nRackType[3] = 2;
  written.m_bStandards = 1;
  written.m_nRinseTime = 3;
  written.m_nDownTime = 4;
  written.m_nDefaultVial = 42;
  written.m_nDownValue = 61;
  written.m_strDescription = "Urine, \"fast\"";

  CString strSave("Urine screen");
  AddMethodFileExtension("TalvaneTX500", strSave);
  CFileS out;
  ASSERT_TRUE(out.Open(strSave, CFile::modeWrite | CFile::modeCreate, nullptr)) << strSave.GetString();
  ASSERT_EQ(written.Archive(&out, 1), 1) << written.GetLastArchiveError().Format().Str();
  out.Close();

  // Starts again from the plain name instead of reusing strSave, so both directions must map
  // "Urine screen" to the same file.
  const CString strName("Urine screen");
  CString strLoad(strName);
  AddMethodFileExtension("TalvaneTX500", strLoad);
  CTalvaneTX500Method read;
  CFileS in;
  ASSERT_TRUE(in.Open(strLoad, 0, nullptr)) << strLoad.GetString();
  ASSERT_GT(read.Archive(&in, 0), 0) << read.GetLastArchiveError().Format().Str();
  in.Close();
  ExpectSameSettings(read, written);
  // One entry exactly: the space is kept, the extension is added once, and saving leaves nothing
  // else behind.
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"Urine screen.tx500"});
}

}  // namespace
