// The input guard: a regular file is read whole within its kind's limit; anything else (a folder,
// a FIFO with or without a writer, a device, a socket, a link to one) is refused at once with the
// file and the reason, and the limit where one was passed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "fileaccess/FileAccessTestSupport.h"
#include "platform/fileaccess/InputFile.h"

namespace {

// Each row makes something on disk and returns its path; the parameterised test hands that path to
// ReadInputFile and checks either the text or the parts of the error. The makers run inside the
// test, because the folder exists only once the fixture does. The two tests after the table use
// CInputFile directly, where opening and reading are separate steps, to look at a FIFO's waiting
// bytes and to change a file between the two. The last test checks how a limit is worded in the
// messages.
struct CInputCase {
  const char* pszName;
  // The path need not lie in the folder: the device rows ignore the argument, and the empty path
  // row returns an empty string.
  std::function<std::string(const std::string& strFolder)> make;  // the path to read
  CInputKind kind;
  bool bReads;
  std::string strReason;  // a part of the reason when it does not
  // Compared only where the read is refused; the rows that read leave it 0. For a socket it is
  // ENXIO, the error Linux gives when one is opened like a file.
  int nOsError;
};

std::ostream& operator<<(std::ostream& os, const CInputCase& c) { return os << c.pszName; }

// The name is woven into the reasons ("more than a test file may have"), so changing it breaks the
// texts expected below. The limit of 16 bytes is met by the row with 16 characters and passed by
// the one with 17.
constexpr CInputKind kSmall{"test file", 16};

class InputFileTest : public ::testing::TestWithParam<CInputCase> {
 protected:
  ScopedTempDir m_folder{"trevora-input"};
};

TEST_P(InputFileTest, ReadsOnlyARegularFileWithinItsLimit) {
  const CInputCase& c = GetParam();
  const std::string strPath = c.make(m_folder.GetPath());
  // The string starts out filled, so that finding it empty after a refusal proves that the call
  // cleared it, and a successful read must replace the old text, not add to it.
  std::string strText = "left over";
  CFileAccessError error;
  // A FIFO with no writer would hold a blocking open for ever; this must come back at once.
  const bool bRead = ReadInputFile(strPath, c.kind, strText, error);
  // A wrong result stops the test here, since the checks below for a read and for a refusal would
  // make no sense for the other kind of row.
  ASSERT_EQ(bRead, c.bReads) << error.Format();
  if (bRead) {
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(strText, FileBytes(strPath));
    return;
  }
  EXPECT_TRUE(strText.empty());
  EXPECT_EQ(error.m_strFile, strPath);
  EXPECT_EQ(error.m_nOsError, c.nOsError);
  EXPECT_NE(error.m_strReason.find(c.strReason), std::string::npos) << error.m_strReason;
  // A fault of the whole file has no line, so the message goes from the path straight to the
  // reason.
  EXPECT_EQ(error.Format(), strPath + ": " + error.m_strReason);
}

// A failed write is recorded by the assertion in PutFile, which leaves only PutFile; the path
// comes back either way.
std::string Regular(const std::string& strFolder, const std::string& strText) {
  PutFile(strFolder + "/file", strText);
  return strFolder + "/file";
}

// The signature is that of a row's maker, so a row can name this function without a lambda. The
// check is an EXPECT because an ASSERT returns without a value and would not compile here.
std::string Fifo(const std::string& strFolder) {
  EXPECT_EQ(::mkfifo((strFolder + "/fifo").c_str(), 0600), 0);
  return strFolder + "/fifo";
}

// The method file row writes (1 << 20) + 1 = 1048577 bytes, a single byte over its limit, while
// the sample list row reads 100000 bytes in full.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InputFileTest,
    ::testing::Values(
        CInputCase{"Regular", [](const std::string& f) { return Regular(f, "a = 1\n"); }, kSmall, true, "", 0},
        CInputCase{"Empty", [](const std::string& f) { return Regular(f, ""); }, kSmall, true, "", 0},
        CInputCase{"ExactlyAtTheLimit", [](const std::string& f) { return Regular(f, std::string(16, 'x')); },
                   kSmall, true, "", 0},
        CInputCase{"OneByteOverTheLimit", [](const std::string& f) { return Regular(f, std::string(17, 'x')); },
                   kSmall, false, "the file has 17 bytes, more than a test file may have (16 bytes); it was not read",
                   EFBIG},
        CInputCase{"MethodFileOverItsLimit",
                   [](const std::string& f) { return Regular(f, std::string((1U << 20) + 1, '#')); },
                   kMethodFileInput, false, "more than a method file may have (1 MiB, 1048576 bytes)", EFBIG},
        CInputCase{"NoLimitForAStream",
                   [](const std::string& f) { return Regular(f, std::string(100000, 'x')); }, kSampleListInput,
                   true, "", 0},
        CInputCase{"Missing", [](const std::string& f) { return f + "/missing"; }, kSmall, false,
                   "cannot open the test file: No such file or directory", ENOENT},
        CInputCase{"EmptyPath", [](const std::string&) { return std::string(); }, kSmall, false, "the path is empty",
                   ENOENT},
        CInputCase{"Folder", [](const std::string& f) { return f; }, kRegistryFileInput, false,
                   "it is a folder, not a file: a registry file must be a regular file", EISDIR},
        CInputCase{"FifoWithoutAWriter", Fifo, kSampleListInput, false,
                   "it is a FIFO (a named pipe), not a regular file: a sample list must be a regular file", EINVAL},
        CInputCase{"LinkToAFifo",
                   [](const std::string& f) {
                     Fifo(f);
                     // The target is relative and so is resolved from the link's own folder, where
                     // the FIFO was just made.
                     EXPECT_EQ(::symlink("fifo", (f + "/link").c_str()), 0);
                     return f + "/link";
                   },
                   kMethodFileInput, false, "it is a FIFO (a named pipe), not a regular file", EINVAL},
        CInputCase{"CharacterDevice", [](const std::string&) { return std::string("/dev/null"); }, kMethodFileInput,
                   false, "it is a character device, not a regular file: a method file must be a regular file",
                   EINVAL},
        CInputCase{"Terminal", [](const std::string&) { return std::string("/dev/ptmx"); }, kMethodFileInput, false,
                   "it is a character device", EINVAL},
        CInputCase{"Socket",
                   [](const std::string& f) {
                     MakeSocketFile(f + "/socket");
                     return f + "/socket";
                   },
                   kSmall, false, "it is a socket, not a regular file", ENXIO},
        CInputCase{"LinkToARegularFile",
                   [](const std::string& f) {
                     Regular(f, "through a link\n");
                     EXPECT_EQ(::symlink("file", (f + "/link").c_str()), 0);
                     // The test compares with the bytes at this same path, so its own read follows
                     // the link too.
                     return f + "/link";
                   },
                   kSmall, true, "", 0},
        CInputCase{"DanglingLink",
                   [](const std::string& f) {
                     // A symbolic link can be made without its target; the missing file shows only
                     // when the link is followed at the open.
                     EXPECT_EQ(::symlink("nothing", (f + "/link").c_str()), 0);
                     return f + "/link";
                   },
                   kSmall, false, "cannot open the test file: No such file or directory", ENOENT}),
    [](const ::testing::TestParamInfo<CInputCase>& tested) { return std::string(tested.param.pszName); });

// A FIFO that has a writer would open and then block the first read until the writer wrote or
// went away: it is refused just the same, and nothing is taken out of it.
TEST(InputFileFifoTest, AFifoWithAWriterIsRefusedAndNothingIsTakenFromIt) {
  ScopedTempDir folder("trevora-input");
  const std::string strFifo = Fifo(folder.GetPath());
  // The read end must come first: a non-blocking open for writing fails with ENXIO while a FIFO
  // has no reader, whereas a non-blocking open for reading succeeds without a writer.
  const int fdRead = ::open(strFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fdRead, 0);
  const int fdWrite = ::open(strFifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fdWrite, 0);
  ASSERT_EQ(::write(fdWrite, "abc", 3), 3);

  CInputFile file;
  CFileAccessError error;
  EXPECT_FALSE(file.Open(strFifo, kMethodFileInput, error));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_NE(error.m_strReason.find("FIFO"), std::string::npos) << error.Format();
  char buffer[8] = {};
  // This read uses the test's own descriptor; had the guard consumed anything, fewer than the
  // three bytes written above would come back.
  EXPECT_EQ(::read(fdRead, buffer, sizeof buffer), 3) << "the bytes are still in the pipe";
  ::close(fdWrite);
  ::close(fdRead);
}

// A file that grows past its limit between the open and the read is not read whole either.
TEST(InputFileGrowthTest, AFileThatGrowsPastTheLimitAfterTheOpenIsRefused) {
  ScopedTempDir folder("trevora-input");
  const std::string strPath = Regular(folder.GetPath(), "small");
  CInputFile file;
  CFileAccessError error;
  ASSERT_TRUE(file.Open(strPath, kSmall, error)) << error.Format();
  // Writing to the same path truncates and refills the same file, so the descriptor already open
  // sees the new content: 5 bytes when it was opened, 1000 when it is read.
  PutFile(strPath, std::string(1000, 'y'));
  std::string strText;
  EXPECT_FALSE(file.ReadAll(strText, error));
  // The size in the message is the one at the time of reading, not the 5 bytes that passed at the
  // open.
  EXPECT_NE(error.m_strReason.find("the file has 1000 bytes, more than a test file may have (16 bytes)"),
            std::string::npos)
      << error.Format();
  EXPECT_TRUE(strText.empty());
}

// One byte over a mebibyte is given in bytes alone, because rounding 1048577 to "1 MiB" would hide
// the very byte that matters at a limit.
TEST(ByteLimitTest, SaysTheLimitInMebibytesWhereItIsWhole) {
  EXPECT_EQ(DescribeByteLimit(std::uint64_t{1} << 20), "1 MiB, 1048576 bytes");
  EXPECT_EQ(DescribeByteLimit(16), "16 bytes");
  EXPECT_EQ(DescribeByteLimit((std::uint64_t{1} << 20) + 1), "1048577 bytes");
}

}  // namespace
