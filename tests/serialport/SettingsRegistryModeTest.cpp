// What the registry does with a file it must not replace (one that does not parse, in each
// mode; a link to nothing), with a write that changes nothing, and with another writer's lock
// held for a long time.

#include "platform/serialport/SettingsRegistry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "serialport/RegistryTestFiles.h"
#include "support/ScopedTempDir.h"

namespace {

// Backslashes part the names of nested tables, so this key is the table
// [Inlets.InletKernel.Trevora] in the file.
constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";
constexpr const char* kCorrupt = "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\n";

// Every notice the registry gives while it lives, with the default mode it sets.
class CNoticeCatcher {
 public:
  // Both setters hand back what was set before, and the members keep it for the destructor. The
  // handler captures this, so the catcher must stay where it was made for as long as the handler
  // is installed.
  explicit CNoticeCatcher(ERegistryMode eMode)
      : m_eOldMode(CSettingsRegistry::SetDefaultMode(eMode)),
        m_oldHandler(CSettingsRegistry::SetNoticeHandler([this](const CString& str) { m_notices.push_back(str.Str()); })) {}
  // Mode and handler are static settings that outlast the test. Left in place, the handler would
  // write into a destroyed vector and the next test would start in this one's mode.
  ~CNoticeCatcher() {
    CSettingsRegistry::SetNoticeHandler(std::move(m_oldHandler));
    CSettingsRegistry::SetDefaultMode(m_eOldMode);
  }
  const std::vector<std::string>& Notices() const { return m_notices; }

 private:
  // Declared first, so it is already built when the initializer of m_oldHandler installs the
  // handler that appends to it.
  std::vector<std::string> m_notices;
  ERegistryMode m_eOldMode;
  CRegistryNoticeHandler m_oldHandler;
};

class SettingsRegistryModeTest : public ::testing::Test {
 protected:
  // The file lies directly in the temporary folder, so a listing of that folder shows every lock
  // or copy made beside it.
  std::string Path() const { return m_folder.FilePath("registry.toml"); }
  ScopedTempDir m_folder{"trevora-registry-mode"};
};

// One mode and what a damaged file leads to in it; the flags are expected results, not inputs to
// the registry.
struct CModeCase {
  const char* pszName;
  ERegistryMode eMode;
  bool bReadFails;       // a read fails with the reason (else it finds nothing, and says so)
  bool bWriteSucceeds;   // a write reports success (stored or spared)
  bool bReplaced;        // the write put a new file in place, the old one kept beside it
  const char* pszTold;   // what the user is told, once; nullptr: nothing through the handler
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const CModeCase& c, std::ostream* pStream) { *pStream << c.pszName; }

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class RegistryModeTest : public SettingsRegistryModeTest, public ::testing::WithParamInterface<CModeCase> {};

TEST_P(RegistryModeTest, AFileThatDoesNotParse) {
  const CModeCase& c = GetParam();
  WriteFile(Path(), kCorrupt);
  // Made before the registry, so that notices from its first read onward are caught.
  const CNoticeCatcher catcher(c.eMode);

  // Twice: the second time finds the file as the first left it, and is not told again.
  for (int nRound = 0; nRound < (c.bReplaced ? 1 : 2); ++nRound) {
    // A new object each round: the single notice checked at the end must hold across registries,
    // not just within one. Force gets one round because its write leaves a good file, which the
    // checks for a damaged one would not fit.
    CSettingsRegistry registry(Path().c_str());
    CString strPort;
    EXPECT_FALSE(registry.ReadString(kKey, "Port", strPort));
    // The read returns false in all three modes; only the failure text tells a damaged file from a
    // value that is not there.
    EXPECT_EQ(!registry.GetLastFailure().IsEmpty(), c.bReadFails) << registry.GetLastFailure().Str();
    if (c.bReadFails) {
      EXPECT_NE(registry.GetLastFailure().Str().find(Path() + " does not parse: line 2"), std::string::npos)
          << registry.GetLastFailure().Str();
    }
    CRegistryValues values;
    EXPECT_EQ(registry.ReadValues(kKey, values) == FALSE, c.bReadFails);
    EXPECT_TRUE(values.empty());
    const BOOL bWritten = registry.WriteInteger(kKey, "Timeout", 4000);
    // SpareDamaged reports success here although the next check finds the file byte for byte as it
    // was.
    EXPECT_EQ(bWritten != FALSE, c.bWriteSucceeds) << registry.GetLastFailure().Str();
    if (!c.bReplaced) {
      EXPECT_EQ(ReadFile(Path()), kCorrupt) << "the file was changed";
      EXPECT_TRUE(registry.GetKeptCorruptFile().IsEmpty());
    }
    if (!c.bWriteSucceeds) {
      EXPECT_NE(registry.GetLastFailure().Str().find("refused unless it is forced"), std::string::npos)
          << registry.GetLastFailure().Str();
    }
  }
  if (c.bReplaced) {
    const std::vector<std::string> files = FilesIn(m_folder.GetPath());
    // Sorted, these are registry.toml, the .corrupt- copy and registry.toml.lock, as c comes
    // before l; so the copy is at index 1.
    ASSERT_EQ(files.size(), 3U);
    EXPECT_EQ(files[1].rfind("registry.toml.corrupt-", 0), 0U) << files[1];
    EXPECT_EQ(ReadFile(m_folder.FilePath(files[1])), kCorrupt);
    EXPECT_NE(ReadFile(Path()).find("Timeout = 4000"), std::string::npos);
  } else {
    EXPECT_EQ(FilesIn(m_folder.GetPath()), std::vector<std::string>{"registry.toml"}) << "a lock or copy was made";
  }
  // Without a text to look for, only the number is checked: one notice where the file was
  // replaced, none where the write was refused.
  if (c.pszTold == nullptr) {
    EXPECT_EQ(catcher.Notices().size(), c.bReplaced ? 1U : 0U);
  } else {
    ASSERT_EQ(catcher.Notices().size(), 1U) << "said once, whatever the number of calls";
    EXPECT_NE(catcher.Notices()[0].find(c.pszTold), std::string::npos) << catcher.Notices()[0];
    EXPECT_NE(catcher.Notices()[0].find(Path()), std::string::npos) << catcher.Notices()[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RegistryModeTest,
    ::testing::Values(
        CModeCase{"Normal", ERegistryMode::Normal, true, false, false, nullptr},
        CModeCase{"Force", ERegistryMode::Force, true, true, true, nullptr},
        CModeCase{"SpareDamaged", ERegistryMode::SpareDamaged, false, true, false,
                  "does not parse: line 2, column 21: Error while parsing string"}),
    [](const ::testing::TestParamInfo<CModeCase>& tested) { return std::string(tested.param.pszName); });

TEST_F(SettingsRegistryModeTest, ASparedRunUsesAGoodFileAsUsual) {
  WriteFile(Path(), "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS3\"\n");
  const CNoticeCatcher catcher(ERegistryMode::SpareDamaged);
  CSettingsRegistry registry(Path().c_str());
  CString strPort;
  ASSERT_TRUE(registry.ReadString(kKey, "Port", strPort));
  EXPECT_EQ(strPort.Str(), "/dev/ttyS3");
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 4000));
  EXPECT_NE(ReadFile(Path()).find("Timeout = 4000"), std::string::npos);
  EXPECT_TRUE(catcher.Notices().empty());
}

TEST_F(SettingsRegistryModeTest, ALinkToNothingIsNotReplacedByAFile) {
  const std::string strTarget = m_folder.FilePath("gone/registry.toml");
  // symlink does not look at its target, so the link can be made although even the folder gone is
  // missing.
  ASSERT_EQ(::symlink(strTarget.c_str(), Path().c_str()), 0);
  // Force lets a damaged file be replaced, but it must not turn a dangling link into a regular
  // file.
  for (const ERegistryMode eMode : {ERegistryMode::Normal, ERegistryMode::Force}) {
    CSettingsRegistry registry(Path().c_str());
    registry.SetMode(eMode);
    CString strPort;
    EXPECT_FALSE(registry.ReadString(kKey, "Port", strPort));
    EXPECT_TRUE(registry.GetLastFailure().IsEmpty()) << "a link to nothing reads as no file";
    EXPECT_FALSE(registry.WriteString(kKey, "Port", "/dev/ttyS0"));
    const std::string strFailure = registry.GetLastFailure().Str();
    EXPECT_NE(strFailure.find(Path() + ": it is a symbolic link to " + strTarget + ", which cannot be reached"),
              std::string::npos)
        << strFailure;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path()));
  // The target's folder must not be made on the way either.
  EXPECT_FALSE(std::filesystem::exists(m_folder.FilePath("gone")));
  EXPECT_EQ(FilesIn(m_folder.GetPath()), std::vector<std::string>{"registry.toml"});
}

TEST_F(SettingsRegistryModeTest, AWriteOfWhatIsThereAlreadyLeavesTheFileAlone) {
  const std::string strText = "# mine\n[Inlets.InletKernel.Trevora]\nBaudRate = 9600\nTimeout = 4000\n";
  WriteFile(Path(), strText);
  struct stat before {};
  ASSERT_EQ(::stat(Path().c_str(), &before), 0);
  CSettingsRegistry registry(Path().c_str());
  // The same two values in the other order, so the comparison has to go by name and not by
  // position.
  ASSERT_TRUE(registry.WriteValues(kKey, {CRegistryValue::Integer("Timeout", 4000), CRegistryValue::Integer("BaudRate", 9600)}));
  // Starts as TRUE so that the FALSE below can only come from the call.
  BOOL bRemoved = TRUE;
  ASSERT_TRUE(registry.RemoveValue(kKey, "Port", &bRemoved));
  EXPECT_FALSE(bRemoved);
  struct stat after {};
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  // A file put in place of another has its own inode number, so an equal number rules out a
  // replacement even by identical text.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(ReadFile(Path()), strText) << "the comment goes only when a value changes";
  EXPECT_EQ(FilesIn(m_folder.GetPath()), std::vector<std::string>{"registry.toml"}) << "no lock was taken";

  // A value of another kind is a change.
  ASSERT_TRUE(registry.WriteString(kKey, "Timeout", "4000"));
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_NE(ReadFile(Path()).find("Timeout = \"4000\""), std::string::npos);
}

TEST_F(SettingsRegistryModeTest, AHeldLockIsSaidAfterASecondAndGivenUpAfterTheBound) {
  WriteFile(Path(), "[Other]\nKey = 1\n");
  const int fd = ::open((Path() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file description, so the registry's own open of the lock file
  // conflicts with this one even within one process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // another writer's, as far as the registry can tell

  std::vector<std::chrono::steady_clock::duration> toldAt;
  const auto start = std::chrono::steady_clock::now();
  // The handler refers to locals of this test, so the old one is put back before the assertions,
  // one of which can leave the function early.
  const CRegistryNoticeHandler old = CSettingsRegistry::SetNoticeHandler(
      [&](const CString&) { toldAt.push_back(std::chrono::steady_clock::now() - start); });
  CSettingsRegistry registry(Path().c_str());
  // Longer than the second after which the wait is announced, so one call shows both the notice
  // and the giving up.
  registry.SetLockWait(1600);
  const BOOL bWritten = registry.WriteInteger(kKey, "Timeout", 4000);
  const auto took = std::chrono::steady_clock::now() - start;
  CSettingsRegistry::SetNoticeHandler(old);
  ::close(fd);

  EXPECT_FALSE(bWritten);
  const std::string strFailure = registry.GetLastFailure().Str();
  EXPECT_NE(strFailure.find("another process has held the lock " + Path() + ".lock for more than 1600 ms"),
            std::string::npos)
      << strFailure;
  EXPECT_NE(strFailure.find("was not changed"), std::string::npos) << strFailure;
  // Only lower bounds are checked, since a busy machine can stretch the wait but not shorten it.
  EXPECT_GE(took, std::chrono::milliseconds(1600));
  ASSERT_EQ(toldAt.size(), 1U) << "the wait is said once";
  EXPECT_GE(toldAt[0], std::chrono::seconds(1));
  EXPECT_NE(registry.GetLastNotice().Str().find("waiting for the registry lock " + Path() + ".lock"), std::string::npos)
      << registry.GetLastNotice().Str();
  EXPECT_EQ(ReadFile(Path()), "[Other]\nKey = 1\n");
}

}  // namespace
