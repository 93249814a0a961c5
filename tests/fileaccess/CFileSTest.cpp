// CFileS: reading opens only regular files; writing makes a replacement that takes the file's
// place whole at Commit, or leaves the file and the folder as they were; the object releases
// what it opened.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "methodrecord/MethodFileTestSupport.h"
#include "platform/fileaccess/CFileS.h"

namespace {

// F_GETFD only queries the descriptor, so the check changes nothing. EBADF alone means closed;
// another error still counts as open. errno is read only after a failed call, when it is
// meaningful.
bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// GoogleTest builds a new fixture for each test, so the exact folder listings below are not
// disturbed by files of another test.
class CFileSTest : public ::testing::Test {
 protected:
  std::string Path(const char* pszName) const { return m_folder.FilePath(pszName); }

  // Writes text into the replacement the file has open.
  static void Put(CFileS& file, const std::string& strText) {
    file.Write(strText.data(), static_cast<UINT>(strText.size()));
  }

  ScopedTempDir m_folder{"trevora-files"};
};

// The descriptor number is copied out because the object is gone when it is checked. Nothing may
// open a file between the end of the block and that check, or the number could be reused and look
// like a leak.
TEST_F(CFileSTest, DestructorReleasesAFileOpenForReading) {
  WriteText(Path("a.tx500"), "text");
  int fd = -1;
  {
    CFileS file;
    ASSERT_TRUE(file.Open(Path("a.tx500").c_str(), 0, nullptr));
    fd = file.m_hFile;
    ASSERT_TRUE(IsOpenDescriptor(fd));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.IsOpenForWriting());
    EXPECT_EQ(file.GetFilePath().Str(), Path("a.tx500"));
  }
  EXPECT_FALSE(IsOpenDescriptor(fd)) << "descriptor " << fd << " was left open";
}

// Leaving the block without Commit must discard the written text: the second folder entry
// disappears and the old content is still there.
TEST_F(CFileSTest, DestructorReleasesAReplacementAndTheFileStays) {
  WriteText(Path("a.tx500"), "old");
  int fd = -1;
  {
    CFileS file;
    ASSERT_TRUE(file.Open(Path("a.tx500").c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
    fd = file.m_hFile;
    Put(file, "new, never committed");
    EXPECT_TRUE(file.IsPendingReplacement());
    EXPECT_EQ(FolderEntries(m_folder.GetPath()).size(), 2u) << "the replacement lies beside the file";
  }
  EXPECT_FALSE(IsOpenDescriptor(fd));
  EXPECT_EQ(ReadText(Path("a.tx500")), "old");
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"a.tx500"});
}

// Opening a missing name with modeWrite succeeds without modeCreate. The name itself would appear
// only at Commit, so Close leaves the folder empty.
TEST_F(CFileSTest, CloseGivesUpAnUncommittedReplacement) {
  CFileS file;
  ASSERT_TRUE(file.Open(Path("new.tx500").c_str(), CFile::modeWrite, nullptr));
  Put(file, "half");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(FolderEntries(m_folder.GetPath()).empty()) << "no file, no replacement";
}

// The old text is longer than the new one, so a write over the file in place would leave a tail
// behind and fail the comparison.
TEST_F(CFileSTest, CommitPutsTheWholeReplacementInPlace) {
  WriteText(Path("a.tx500"), "old content that is longer than the new");
  // 0640 is neither the 0600 that mkstemp gives nor the 0644 usual under a umask of 022, so
  // finding it afterwards shows that the mode was carried over.
  ASSERT_EQ(::chmod(Path("a.tx500").c_str(), 0640), 0);
  CFileS file;
  ASSERT_TRUE(file.Open(Path("a.tx500").c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
  Put(file, "new");
  EXPECT_EQ(ReadText(Path("a.tx500")), "old content that is longer than the new") << "untouched before Commit";
  CFileException error;
  // Commit has to come before Close, since Close throws away a replacement that is still pending.
  ASSERT_TRUE(file.Commit(&error)) << error.m_lOsError;
  EXPECT_FALSE(file.IsPendingReplacement());
  file.Close();
  EXPECT_EQ(ReadText(Path("a.tx500")), "new");
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"a.tx500"});
  struct stat st {};
  ASSERT_EQ(::stat(Path("a.tx500").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replacement keeps the file's permissions";
}

// A rename onto the link's own name would replace the link and leave the real file old. The link's
// target is relative, so it is resolved from the folder that holds the link.
TEST_F(CFileSTest, ReplacingThroughALinkReplacesTheFileItNames) {
  ASSERT_EQ(::mkdir(Path("store").c_str(), 0755), 0);
  WriteText(Path("store/real.tx500"), "old");
  ASSERT_EQ(::symlink("store/real.tx500", Path("link.tx500").c_str()), 0);
  CFileS file;
  ASSERT_TRUE(file.Open(Path("link.tx500").c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
  Put(file, "new");
  ASSERT_TRUE(file.Commit());
  file.Close();
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report the regular file.
  ASSERT_EQ(::lstat(Path("link.tx500").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadText(Path("store/real.tx500")), "new");
  EXPECT_EQ(FolderEntries(Path("store")), std::vector<std::string>{"real.tx500"});
}

// The open succeeds because the name is still free, so the failure can only come at Commit, where
// a file cannot be renamed over a folder. A failed Commit also closes the object, and the one
// entry left is that folder.
TEST_F(CFileSTest, AFailedCommitLeavesNoReplacementBehind) {
  CFileS file;
  ASSERT_TRUE(file.Open(Path("a.tx500").c_str(), CFile::modeWrite | CFile::modeCreate, nullptr));
  Put(file, "new");
  // Something else takes the name meanwhile, in a form a file cannot replace.
  ASSERT_EQ(::mkdir(Path("a.tx500").c_str(), 0755), 0);
  CFileException error;
  EXPECT_FALSE(file.Commit(&error));
  EXPECT_EQ(error.m_lOsError, EISDIR);
  EXPECT_EQ(error.m_strFileName.Str(), Path("a.tx500"));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"a.tx500"});
}

TEST_F(CFileSTest, WritingWhereThereIsNoFolderFailsAndLeavesNothing) {
  WriteText(Path("plain"), "a regular file, not a folder");
  struct CCase {
    std::string strPath;
    LONG lOsError;
  };
  // The two causes stay distinct: ENOENT when the parent folder is missing, ENOTDIR when a regular
  // file stands where the folder should be.
  const std::vector<CCase> cases = {{Path("missing/a.tx500"), ENOENT}, {Path("plain/a.tx500"), ENOTDIR}};
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.strPath);
    CFileS file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.strPath.c_str(), CFile::modeWrite | CFile::modeCreate, &error));
    EXPECT_EQ(error.m_lOsError, c.lOsError);
    EXPECT_EQ(error.m_strFileName.Str(), c.strPath);
    EXPECT_FALSE(file.IsOpen());
    // Commit after a failed open returns false, and it can be called without an exception object.
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"plain"});
}

// Each kind of refusal keeps its own error code, and an empty path is reported like a missing
// file.
TEST_F(CFileSTest, ReadingOpensOnlyRegularFiles) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  struct CCase {
    std::string strPath;
    LONG lOsError;
  };
  // A pipe would block a reader until someone wrote to it: it is refused at once instead.
  const std::vector<CCase> cases = {
      {Path("missing.tx500"), ENOENT}, {Path("fifo"), EINVAL}, {Path("folder"), EISDIR}, {"", ENOENT}};
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.strPath);
    CFileS file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.strPath.c_str(), 0, &error));
    EXPECT_EQ(error.m_lOsError, c.lOsError);
    EXPECT_FALSE(file.IsOpen());
  }
  CFileS file;
  EXPECT_FALSE(file.Open(Path("missing.tx500").c_str(), 0, nullptr)) << "no exception object needed";
}

// A replacement starts out empty, so it has no old content to read back or to keep. Both modes are
// refused with EINVAL at the open, before the file is touched.
TEST_F(CFileSTest, RefusesModesAReplacementCannotKeep) {
  WriteText(Path("a.tx500"), "old");
  for (const UINT nFlags : {UINT{CFile::modeReadWrite}, UINT{CFile::modeWrite | CFile::modeNoTruncate}}) {
    CFileS file;
    CFileException error;
    EXPECT_FALSE(file.Open(Path("a.tx500").c_str(), nFlags, &error)) << nFlags;
    EXPECT_EQ(error.m_lOsError, EINVAL);
  }
  EXPECT_EQ(ReadText(Path("a.tx500")), "old");
}

// A second Open on the same object acts like Close first: the uncommitted b.tx500 never appears,
// and the object turns from writing to reading.
TEST_F(CFileSTest, OpeningAgainReleasesWhatWasOpen) {
  WriteText(Path("a.tx500"), "a");
  CFileS file;
  ASSERT_TRUE(file.Open(Path("b.tx500").c_str(), CFile::modeWrite, nullptr));
  const int fdReplacement = file.m_hFile;
  ASSERT_TRUE(file.Open(Path("a.tx500").c_str(), 0, nullptr));
  const int fdRead = file.m_hFile;
  EXPECT_FALSE(file.IsOpenForWriting());
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), std::vector<std::string>{"a.tx500"}) << "the replacement was given up";
  file.Close();
  EXPECT_FALSE(IsOpenDescriptor(fdRead));
  // Checked only after Close, because the second open may have been given the same descriptor
  // number, which would then rightly be open.
  EXPECT_FALSE(IsOpenDescriptor(fdReplacement));
}

// A rename puts a regular file in the place of whatever was there: over a FIFO, a device or a
// socket that would be a file of its own (over /dev/null, for root), and over a link to nothing a
// file in the link's place. Each is refused at the open and stays as it was.
TEST_F(CFileSTest, ReplacingOnlyEverReplacesARegularFile) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere/at/all", Path("dangling").c_str()), 0);
  // This link leads to the FIFO beside it, so the case shows that the type check applies to what a
  // link names, not to the link.
  ASSERT_EQ(::symlink("fifo", Path("to-fifo").c_str()), 0);
  struct CCase {
    std::string strPath;
    int nCause;
  };
  // A target of the wrong type gives invalidFile, while a link that leads nowhere gives badPath.
  const std::vector<CCase> cases = {{Path("fifo"), CFileException::invalidFile},
                                    {Path("to-fifo"), CFileException::invalidFile},
                                    {"/dev/null", CFileException::invalidFile},
                                    {Path("dangling"), CFileException::badPath}};
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.strPath);
    struct stat before {};
    // lstat records the entry under the name itself; stat would fail on the dangling link.
    ASSERT_EQ(::lstat(c.strPath.c_str(), &before), 0);
    CFileS file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.strPath.c_str(), CFile::modeWrite | CFile::modeCreate, &error));
    EXPECT_EQ(error.m_cause, c.nCause);
    struct stat after {};
    ASSERT_EQ(::lstat(c.strPath.c_str(), &after), 0);
    // A rename would bring in another inode, so an equal inode and mode show that the entry was
    // not replaced by a lookalike.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  // The expected names are in alphabetical order, not in the order they were created.
  EXPECT_EQ(FolderEntries(m_folder.GetPath()), (std::vector<std::string>{"dangling", "fifo", "to-fifo"}))
      << "no replacement left behind";
}

}  // namespace
