// CFile on real files in a fresh folder: what is written is read back, positions and lengths
// follow, and a file that cannot be opened says why and which file.

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "platform/mfc/CFile.h"
#include "support/ScopedTempDir.h"

namespace {

// Works on real files in a temporary folder that the fixture holds for the length of a test. Data
// is written through one CFile and checked through the same or a later one; inner blocks end a
// writer's life, and so close its file, before the path is opened again. Failed opens are checked
// both ways: Open answers FALSE and fills the exception it was handed, while the constructor
// throws one that the handler must Delete. The last tests put several objects on one file, to
// check locking and shared positions, and write without any file.
class CFileTest : public ::testing::Test {
 protected:
  ScopedTempDir m_folder{"trevora-cfile"};
};

TEST_F(CFileTest, WhatIsWrittenIsReadBackAtThePositionsSought) {
  const std::string strPath = m_folder.FilePath("method.tx500");
  {
    CFile file;
    ASSERT_TRUE(file.Open(strPath.c_str(), CFile::modeCreate | CFile::modeWrite));
    // 4 + 1 + 5 + 1 = 11 bytes; the string's terminating null is not written.
    file.Write("HOME\rRINSE\r", 11);
    EXPECT_EQ(file.GetPosition(), 11U);
    EXPECT_EQ(file.GetLength(), 11U);
    file.Flush();
  }
  CFile file(strPath.c_str(), CFile::modeRead);
  EXPECT_STREQ(file.GetFilePath(), strPath.c_str());
  EXPECT_STREQ(file.GetFileName(), "method.tx500");
  EXPECT_STREQ(file.GetFileTitle(), "method");
  char szBuffer[32] = "";
  EXPECT_EQ(file.Read(szBuffer, 4), 4U);
  // Read adds no terminator, so the text is built from the buffer with an explicit length.
  EXPECT_EQ(std::string(szBuffer, 4), "HOME");
  // 11 - 6 = 5, the offset of the R in "RINSE\r".
  EXPECT_EQ(file.Seek(-6, CFile::end), 5);
  EXPECT_EQ(file.Read(szBuffer, sizeof szBuffer), 6U) << "a read at the end gives what is left";
  EXPECT_EQ(std::string(szBuffer, 6), "RINSE\r");
  // At the end of the file Read answers 0 and does not throw, so a reading loop can stop on it.
  EXPECT_EQ(file.Read(szBuffer, sizeof szBuffer), 0U);
  EXPECT_EQ(file.Read(szBuffer, 0), 0U);
  EXPECT_EQ(file.Seek(0, CFile::begin), 0);
  EXPECT_EQ(file.Seek(2, CFile::current), 2);
  file.Close();
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
}

TEST_F(CFileTest, CreateTruncatesUnlessToldNotTo) {
  const std::string strPath = m_folder.FilePath("data");
  {
    CFile file(strPath.c_str(), CFile::modeCreate | CFile::modeWrite);
    file.Write("0123456789", 10);
  }
  {
    // modeNoTruncate keeps the ten bytes that modeCreate alone would drop, as the last open in
    // this test does with the four left here.
    CFile file(strPath.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(file.GetLength(), 10U);
    file.SetLength(4);
    EXPECT_EQ(file.GetLength(), 4U);
  }
  CFile file(strPath.c_str(), CFile::modeCreate | CFile::modeWrite);
  EXPECT_EQ(file.GetLength(), 0U);
}

struct OpenFailureCase {
  const char* pszName;
  const char* pszRelative;  // inside the test's folder
  UINT nFlags;
  int nCause;
  int nErrno;
};

// Cases print as their names in test output.
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.pszName; }

// Built on CFileTest for its folder. WithParamInterface adds just the parameter; TestWithParam
// would bring in a second ::testing::Test base.
class CFileOpenFailureTest : public CFileTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(CFileOpenFailureTest, SaysWhyAndWhichFile) {
  const OpenFailureCase& c = GetParam();
  const std::string strPath = m_folder.FilePath(c.pszRelative);
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(strPath.c_str(), c.nFlags, &error));
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  EXPECT_EQ(error.m_cause, c.nCause);
  EXPECT_EQ(error.m_lOsError, c.nErrno);
  EXPECT_STREQ(error.m_strFileName, strPath.c_str());

  // Taken while error is alive: it counts as a live exception too, so it is in this number and in
  // the one compared at the end.
  const long nLive = AfxGetLiveExceptionCount();
  try {
    // A constructor has no result to report failure with, so it throws. The object never comes to
    // life, and its destructor does not run.
    CFile thrown(strPath.c_str(), c.nFlags);
    ADD_FAILURE() << "opened " << strPath;
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, c.nCause);
    EXPECT_STREQ(e->m_strFileName, strPath.c_str());
    e->Delete();
  }
  EXPECT_EQ(AfxGetLiveExceptionCount(), nLive);
}

// "MissingFolder" fails with ENOENT although it asks for creation: modeCreate makes the file, not
// the folders leading to it.
INSTANTIATE_TEST_SUITE_P(
    Failures, CFileOpenFailureTest,
    ::testing::Values(OpenFailureCase{"Missing", "missing.tx500", CFile::modeRead, CFileException::fileNotFound,
                                      ENOENT},
                      OpenFailureCase{"MissingFolder", "no/such/file", CFile::modeCreate | CFile::modeWrite,
                                      CFileException::fileNotFound, ENOENT},
                      OpenFailureCase{"AFolder", "", CFile::modeRead, CFileException::invalidFile, EISDIR}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& testInfo) { return std::string(testInfo.param.pszName); });

TEST_F(CFileTest, AnExclusiveOpenRefusesASecondExclusiveOpen) {
  const std::string strPath = m_folder.FilePath("port.lock");
  CFile first;
  ASSERT_TRUE(first.Open(strPath.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
  CFile second;
  CFileException error;
  // The refusal arrives as sharingViolation, which lets a caller tell a file in use from one that
  // is missing or forbidden.
  EXPECT_FALSE(second.Open(strPath.c_str(), CFile::modeReadWrite | CFile::shareExclusive, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  CFile shared;
  // The exclusive open holds off others that ask for exclusivity too; a shareDenyNone open still
  // gets in.
  EXPECT_TRUE(shared.Open(strPath.c_str(), CFile::modeRead | CFile::shareDenyNone));
  first.Close();
  // Closing the first file gives up its lock, even with the shared one still open, and an object
  // whose Open failed can be used to try again.
  EXPECT_TRUE(second.Open(strPath.c_str(), CFile::modeReadWrite | CFile::shareExclusive));
}

TEST_F(CFileTest, ADuplicateSharesTheFileButNotTheObject) {
  const std::string strPath = m_folder.FilePath("dup");
  CFile file(strPath.c_str(), CFile::modeCreate | CFile::modeReadWrite);
  file.Write("abc", 3);
  // The caller owns the returned object and has to delete it. That closes the copy's descriptor
  // and leaves the original's open.
  CFile* pCopy = file.Duplicate();
  EXPECT_NE(pCopy->m_hFile, file.m_hFile);
  EXPECT_STREQ(pCopy->GetFilePath(), strPath.c_str());
  EXPECT_EQ(pCopy->GetPosition(), 3U) << "a duplicated descriptor shares the position";
  delete pCopy;
  file.Write("d", 1);  // the original is still open
  // 3 + 1 = 4: the last write went on from the shared position instead of overwriting the start.
  EXPECT_EQ(file.GetLength(), 4U);
}

TEST_F(CFileTest, AnOperationOnAClosedFileRaisesAFileException) {
  CFile file;
  const long nLive = AfxGetLiveExceptionCount();
  try {
    file.Write("x", 1);
    ADD_FAILURE() << "wrote to no file";
  } catch (CFileException* e) {
    // EBADF is the system's error for a descriptor that is not open, so the failure comes out as a
    // file exception and is not silently ignored.
    EXPECT_EQ(e->m_lOsError, EBADF);
    e->Delete();
  }
  EXPECT_EQ(AfxGetLiveExceptionCount(), nLive);
}

}  // namespace
