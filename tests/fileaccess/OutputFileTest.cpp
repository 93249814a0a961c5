// The output guard: an output that is one of the inputs, by any path to it, is refused before a
// byte is written and the input stays byte for byte; an output that is not a regular file or a
// link to nothing is refused too; otherwise the output takes its place whole.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fileaccess/FileAccessTestSupport.h"
#include "platform/fileaccess/OutputFile.h"

namespace {

// Every row of the table starts with an input list in a fresh folder, lets a maker prepare the
// output's path there, and passes both to WriteWholeFile. The input is written before the maker
// runs, because several makers link to it. Its bytes are compared after every call, and a refused
// output must also be the same directory entry as before, or still be absent. The test after the
// table takes a COutputFile through Open, Write and Commit by hand to watch the file in place
// between the steps, and the last one tries IsSameFile on its own.
constexpr const char* kInputText = "1,plasma\n2,plasma\n";

struct COutputCase {
  const char* pszName;
  // The output's path, given the folder (in which "list.csv" is the input).
  std::function<std::string(const std::string& strFolder)> make;
  bool bWritten;
  // A part of the reason, looked for only when the output is refused; empty in the rows that
  // write.
  std::string strReason;
};

std::ostream& operator<<(std::ostream& os, const COutputCase& c) { return os << c.pszName; }

class OutputFileTest : public ::testing::TestWithParam<COutputCase> {
 protected:
  ScopedTempDir m_folder{"trevora-output"};
};

TEST_P(OutputFileTest, NeverReplacesAnInputAndWritesWholeOtherwise) {
  const COutputCase& c = GetParam();
  const std::string strInput = m_folder.FilePath("list.csv");
  PutFile(strInput, kInputText);
  const std::string strOutput = c.make(m_folder.GetPath());
  struct stat before {};
  // lstat looks at a link itself, not at what it points to. With stat, the link to nothing would
  // count as absent, and a link replaced by a file could go unnoticed.
  const bool bOutputExisted = ::lstat(strOutput.c_str(), &before) == 0;

  CFileAccessError error;
  const bool bWritten = WriteWholeFile(strOutput, "vial,result\n1,done\n", {strInput}, error);
  // This does not stop the test on a wrong result, so the input's bytes are still checked in the
  // very case where an output was written that should have been refused.
  EXPECT_EQ(bWritten, c.bWritten) << error.Format();
  EXPECT_EQ(FileBytes(strInput), kInputText) << "the input is as it was";
  if (bWritten) {
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(FileBytes(strOutput), "vial,result\n1,done\n");
    return;
  }
  EXPECT_EQ(error.m_strFile, strOutput);
  EXPECT_NE(error.m_strReason.find(c.strReason), std::string::npos) << error.Format();
  struct stat after {};
  // This holds in both directions: a refusal may not remove what was there, and may not leave a
  // new file where there was none, as in the row with the missing folder.
  ASSERT_EQ(::lstat(strOutput.c_str(), &after) == 0, bOutputExisted);
  if (bOutputExisted) {
    // A replacement moved into place would bring an inode of its own, so an equal number shows
    // that no such swap happened, even one with the same content.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the output's place was not touched";
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// The target is stored as given and resolved from the link's folder, so a bare name means a
// neighbour in strFolder. It need not exist, which the row with the link to nothing relies on.
std::string Link(const std::string& strFolder, const char* pszTarget, const char* pszName) {
  EXPECT_EQ(::symlink(pszTarget, (strFolder + "/" + pszName).c_str()), 0);
  return strFolder + "/" + pszName;
}

// The five rows that reach the input by different paths share this text; it is searched for within
// the reason, so whatever follows it is left open.
const std::string kSameFile = "it is the same file as the input";

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputFileTest,
    ::testing::Values(
        COutputCase{"ANewFile", [](const std::string& f) { return f + "/results.csv"; }, true, ""},
        COutputCase{"AnOldFile",
                    [](const std::string& f) {
                      PutFile(f + "/results.csv", "old results\n");
                      return f + "/results.csv";
                    },
                    true, ""},
        COutputCase{"ALinkToAnotherFileIsWrittenThrough",
                    [](const std::string& f) {
                      PutFile(f + "/real.csv", "old\n");
                      return Link(f, "real.csv", "results.csv");
                    },
                    true, ""},
        COutputCase{"TheInputItself", [](const std::string& f) { return f + "/list.csv"; }, false, kSameFile},
        COutputCase{"TheInputByAnotherSpelling", [](const std::string& f) { return f + "/.//list.csv"; },
                    false, kSameFile},
        COutputCase{"ASymbolicLinkToTheInput", [](const std::string& f) { return Link(f, "list.csv", "out.csv"); },
                    false, kSameFile},
        COutputCase{"ALinkToALinkToTheInput",
                    [](const std::string& f) {
                      Link(f, "list.csv", "one.csv");
                      // The chain runs from two.csv to one.csv to list.csv, so following a single
                      // link would end at one.csv and miss the input.
                      return Link(f, "one.csv", "two.csv");
                    },
                    false, kSameFile},
        COutputCase{"AHardLinkToTheInput",
                    [](const std::string& f) {
                      // A hard link is a full name of the file with no link to resolve, so
                      // comparing resolved paths would see two files; the device and inode numbers
                      // are what they share.
                      EXPECT_EQ(::link((f + "/list.csv").c_str(), (f + "/hard.csv").c_str()), 0);
                      return f + "/hard.csv";
                    },
                    false, kSameFile},
        COutputCase{"AFifo",
                    [](const std::string& f) {
                      // A plain open for writing would wait for a reader that never comes, so a
                      // guard that tried it would hang the test.
                      EXPECT_EQ(::mkfifo((f + "/fifo").c_str(), 0600), 0);
                      return f + "/fifo";
                    },
                    false, "it is not a regular file"},
        COutputCase{"ADevice", [](const std::string&) { return std::string("/dev/null"); }, false,
                    "it is not a regular file"},
        COutputCase{"ALinkToNothing", [](const std::string& f) { return Link(f, "gone/results.csv", "out.csv"); },
                    false, "a symbolic link to a file that cannot be reached"},
        COutputCase{"AFolder",
                    [](const std::string& f) {
                      // A folder is refused with the general reason that writing there failed, not
                      // with the one used for the FIFO and the device.
                      EXPECT_EQ(::mkdir((f + "/folder").c_str(), 0755), 0);
                      return f + "/folder";
                    },
                    false, "cannot write the file there"},
        COutputCase{"NoSuchFolder", [](const std::string& f) { return f + "/missing/results.csv"; }, false,
                    "cannot write the file there: No such file or directory"}),
    [](const ::testing::TestParamInfo<COutputCase>& tested) { return std::string(tested.param.pszName); });

// A streamed output: what is written goes to the replacement, the file in place stays as it was
// until Commit, and an output given up leaves it as it was.
TEST(COutputFileTest, AStreamedOutputTakesItsPlaceOnlyAtCommit) {
  ScopedTempDir folder("trevora-output");
  const std::string strPath = folder.FilePath("results.csv");
  PutFile(strPath, "old\n");
  CFileAccessError error;
  {
    // The inner scope ends this output's life without a Commit, which is how an output is given
    // up.
    COutputFile out;
    // The empty list means that there are no inputs to compare the output with.
    ASSERT_TRUE(out.Open(strPath, {}, error)) << error.Format();
    ASSERT_TRUE(out.Write("1,done\n", error)) << error.Format();
    ASSERT_TRUE(out.Write("2,done\n", error)) << error.Format();
    EXPECT_EQ(FileBytes(strPath), "old\n");
    // Given up by going out of scope.
  }
  EXPECT_EQ(FileBytes(strPath), "old\n");
  // A second output for the same path must open after the first was given up, so nothing left by
  // the first may stand in its way.
  COutputFile out;
  ASSERT_TRUE(out.Open(strPath, {}, error)) << error.Format();
  ASSERT_TRUE(out.Write("1,done\n", error)) << error.Format();
  ASSERT_TRUE(out.Commit(error)) << error.Format();
  // Only the one line written to this output is there; the "2,done" of the output given up has not
  // found its way in.
  EXPECT_EQ(FileBytes(strPath), "1,done\n");
  EXPECT_FALSE(out.Write("more\n", error)) << "committed: nothing more goes in";
}

TEST(SameFileTest, TellsOneFileByAnyPathFromTwoFiles) {
  ScopedTempDir folder("trevora-output");
  PutFile(folder.FilePath("a"), "a");
  // Both files hold the same byte, so a comparison by content would wrongly call them one file.
  PutFile(folder.FilePath("b"), "a");
  ASSERT_EQ(::symlink("a", folder.FilePath("link").c_str()), 0);
  EXPECT_TRUE(IsSameFile(folder.FilePath("a"), folder.FilePath("link")));
  EXPECT_FALSE(IsSameFile(folder.FilePath("a"), folder.FilePath("b"))) << "same bytes, other file";
  EXPECT_FALSE(IsSameFile(folder.FilePath("a"), folder.FilePath("missing")));
  // The two paths are equal as text, yet the answer is no: sameness is a matter of existing files,
  // not of spelling.
  EXPECT_FALSE(IsSameFile(folder.FilePath("missing"), folder.FilePath("missing"))) << "no file is no input";
}

}  // namespace
