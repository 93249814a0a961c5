/*
 * Checks the settings registry against real TOML files in a temporary folder: where the file is
 * looked for, what reads return, and what writes and removals leave on disk. A typical test puts a
 * file in place, makes one call through CSettingsRegistry, and then looks at the result, the
 * failure text and the file itself. Results are often parsed with toml++ directly, so that a
 * mistake shared by the registry's reading and writing cannot hide. Where a call must fail, the
 * old contents are compared afterwards, because a failed write may not cost the user anything.
 * Limits and competing writers are tried in forked children, which keeps their effects out of the
 * test process.
 */
#include "platform/serialport/SettingsRegistry.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serialport/ForkedChild.h"
#include "serialport/RegistryTestFiles.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

constexpr const char* kKey = "Inlets\\InletKernel\\Trevora";

// The superuser is not bound by permission bits, so tests that take rights away with chmod prove
// nothing there and are skipped.
bool RunningAsRoot() { return ::geteuid() == 0; }

// A user's file with more in it than the port library ever writes.
constexpr const char* kUserFile = R"([Inlets.InletKernel.Trevora]
Port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A123-if00-port0"
DataBits = 7
Parity = "even"
Ratio = 1.5
Flags = [1, 2, 3]
Hex = 0xFF
When = 2024-05-01T10:20:30Z
Enabled = true

[Inlets.InletKernel.Trevora.Extra]
Note = "kept"

[Inlets.Pump]
Name = "binary pump"

[Other]
Key = "value"
)";

// The path lies two folders down, and neither exists at first; a test either makes them with
// WriteFile or leaves that to the registry.
class SettingsRegistryTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_folder.FilePath("config/trevora/registry.toml"); }
  std::string Folder() const { return m_folder.FilePath("config/trevora"); }

  ScopedTempDir m_folder{"trevora-registry"};
};

// --- where the file is ---

struct CPathCase {
  const char* pszName;
  // In these three, nullopt stands for a variable that is not set, while an empty string is one
  // set to nothing; the cases below cover both.
  std::optional<std::string> registry;
  std::optional<std::string> config;
  std::optional<std::string> home;
  std::string strExpected;
};

class RegistryPathTest : public ::testing::TestWithParam<CPathCase> {};

TEST_P(RegistryPathTest, ResolvesFromTheEnvironment) {
  const CPathCase& c = GetParam();
  ScopedEnv registry("TREVORA_REGISTRY", c.registry);
  ScopedEnv config("XDG_CONFIG_HOME", c.config);
  ScopedEnv home("HOME", c.home);
  EXPECT_EQ(std::string(CSettingsRegistry::ResolvePath()), c.strExpected);
  // A registry made without a path must end up at the same place as the static lookup.
  EXPECT_EQ(std::string(CSettingsRegistry().GetPath()), c.strExpected);
}

// The order is TREVORA_REGISTRY, then XDG_CONFIG_HOME, then HOME. An empty value is passed over,
// and so is a relative config folder: with "cfg" and "/home/u" the result is
// /home/u/.config/trevora/registry.toml. A slash at the end of HOME is not doubled.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryPathTest,
    ::testing::Values(CPathCase{"RegistryFirst", "/x/reg.toml", "/cfg", "/home/u", "/x/reg.toml"},
                      CPathCase{"EmptyRegistryIsUnset", "", "/cfg", "/home/u", "/cfg/trevora/registry.toml"},
                      CPathCase{"ConfigHome", std::nullopt, "/cfg", "/home/u", "/cfg/trevora/registry.toml"},
                      CPathCase{"RelativeConfigHomeIsIgnored", std::nullopt, "cfg", "/home/u",
                                "/home/u/.config/trevora/registry.toml"},
                      CPathCase{"Home", std::nullopt, std::nullopt, "/home/u", "/home/u/.config/trevora/registry.toml"},
                      CPathCase{"HomeWithSlash", std::nullopt, "", "/home/u/",
                                "/home/u/.config/trevora/registry.toml"}),
    [](const ::testing::TestParamInfo<CPathCase>& param) { return std::string(param.param.pszName); });

TEST(RegistryKeyTest, KeyIsTheTableOfItsNames) {
  EXPECT_EQ(std::string(CSettingsRegistry::KeyToTableName(kKey)), "[Inlets.InletKernel.Trevora]");
}

// --- reading ---

TEST_F(SettingsRegistryTest, MissingFileHasNoValues) {
  CSettingsRegistry registry(Path().c_str());
  // A value the caller can recognise, to show that a read that finds nothing leaves the output
  // alone and a default set beforehand survives.
  CString strValue = "untouched";
  EXPECT_FALSE(registry.ReadString(kKey, "Port", strValue));
  // An absent value is told from an error only by the empty failure text, since ReadString returns
  // false for both.
  EXPECT_TRUE(registry.GetLastFailure().IsEmpty()) << registry.GetLastFailure().GetString();
  EXPECT_EQ(std::string(strValue), "untouched");
  CRegistryValues values;
  // Listing differs from reading one value: no file is a success with an empty list.
  EXPECT_TRUE(registry.ReadValues(kKey, values));
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(std::filesystem::exists(Folder())) << "reading must not create anything";
}

TEST_F(SettingsRegistryTest, ReadsValuesOfTheKeyOnly) {
  WriteFile(Path(), kUserFile);
  CSettingsRegistry registry(Path().c_str());
  CString strPort;
  ASSERT_TRUE(registry.ReadString(kKey, "Port", strPort)) << registry.GetLastFailure().GetString();
  EXPECT_EQ(std::string(strPort), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A123-if00-port0");
  long long nBits = 0;
  ASSERT_TRUE(registry.ReadInteger(kKey, "DataBits", nBits));
  EXPECT_EQ(nBits, 7);
  CString strMissing;
  EXPECT_FALSE(registry.ReadString(kKey, "Missing", strMissing));
  EXPECT_TRUE(registry.GetLastFailure().IsEmpty());
  // A key that does not exist counts as a value that is not there, not as an error.
  EXPECT_FALSE(registry.ReadString("No\\Such\\Key", "Port", strMissing));
  EXPECT_TRUE(registry.GetLastFailure().IsEmpty());

  CRegistryValues values;
  ASSERT_TRUE(registry.ReadValues(kKey, values));
  std::vector<std::string> names;
  for (const CRegistryValue& value : values) {
    names.push_back(value.m_strName.GetString());
  }
  // Sub-tables are keys of their own, not values.
  EXPECT_EQ(names,
            (std::vector<std::string>{"DataBits", "Enabled", "Flags", "Hex", "Parity", "Port", "Ratio", "When"}));
  // The list of names above has already shown that Ratio and Hex are there, so these checks cannot
  // be passed over silently. A fraction comes back as text of kind other; 0xFF comes back as the
  // integer 15 * 16 + 15 = 255.
  for (const CRegistryValue& value : values) {
    if (value.m_strName == "Ratio") {
      EXPECT_EQ(value.m_nKind, CRegistryValue::kindOther);
      EXPECT_EQ(std::string(value.m_strText), "1.5");
    }
    if (value.m_strName == "Hex") {
      EXPECT_EQ(value.m_nKind, CRegistryValue::kindInteger);
      EXPECT_EQ(value.m_nInteger, 255);
    }
  }
}

TEST_F(SettingsRegistryTest, ValueOfAnotherKindIsNamed) {
  WriteFile(Path(), "[Inlets.InletKernel.Trevora]\nPort = 5\nDataBits = \"8\"\n");
  CSettingsRegistry registry(Path().c_str());
  CString strPort;
  EXPECT_FALSE(registry.ReadString(kKey, "Port", strPort));
  const std::string strFailure = registry.GetLastFailure().GetString();
  // The message gives the value, its table and the file, enough for a user to find the line and
  // correct it.
  EXPECT_NE(strFailure.find("Port = 5 under [Inlets.InletKernel.Trevora] in " + Path()), std::string::npos)
      << strFailure;
  EXPECT_NE(strFailure.find("not a string"), std::string::npos) << strFailure;
  long long nBits = 0;
  EXPECT_FALSE(registry.ReadInteger(kKey, "DataBits", nBits));
  EXPECT_NE(std::string(registry.GetLastFailure()).find("not a whole number"), std::string::npos);
}

TEST_F(SettingsRegistryTest, FileThatDoesNotParseIsAnErrorWithWhere) {
  WriteFile(Path(), "[Inlets.InletKernel.Trevora]\nBaudRate = 9600\nPort = \n");
  CSettingsRegistry registry(Path().c_str());
  CString strPort;
  EXPECT_FALSE(registry.ReadString(kKey, "Port", strPort));
  const std::string strFailure = registry.GetLastFailure().GetString();
  EXPECT_NE(strFailure.find(Path()), std::string::npos) << strFailure;
  EXPECT_NE(strFailure.find("does not parse: line 3, column "), std::string::npos) << strFailure;
  // toml++'s own words follow the place.
  EXPECT_GT(strFailure.size(), strFailure.find("column ") + 12) << strFailure;
  CRegistryValues values;
  EXPECT_FALSE(registry.ReadValues(kKey, values));
  // Both ways of reading must report a damaged file in the same words.
  EXPECT_EQ(std::string(registry.GetLastFailure()), strFailure);
}

TEST_F(SettingsRegistryTest, NameOnTheWayThatIsAValueIsAnError) {
  WriteFile(Path(), "Inlets = 5\n");
  CSettingsRegistry registry(Path().c_str());
  CRegistryValues values;
  EXPECT_FALSE(registry.ReadValues(kKey, values));
  // The key needs Inlets to be a table on the way to the inner names, and the failure names the
  // step that stopped it.
  EXPECT_NE(std::string(registry.GetLastFailure()).find("Inlets in " + Path() + " is a value, not a table"),
            std::string::npos)
      << registry.GetLastFailure().GetString();
}

class BadKeyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadKeyTest, EmptyNameInAKeyIsRefused) {
  ScopedTempDir folder("trevora-registry");
  CSettingsRegistry registry(folder.FilePath("registry.toml").c_str());
  EXPECT_FALSE(registry.WriteString(GetParam(), "Port", "/dev/ttyS0"));
  EXPECT_FALSE(registry.GetLastFailure().IsEmpty());
  // The refusal comes before anything is written, so a bad key does not leave an empty file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(folder.FilePath("registry.toml")));
  CRegistryValues values;
  EXPECT_FALSE(registry.ReadValues(GetParam(), values));
}

// Each of these has an empty name somewhere: the whole key, before the first separator, after the
// last, or between two. The last one holds two backslashes in a row once the escapes are read.
INSTANTIATE_TEST_SUITE_P(Keys, BadKeyTest, ::testing::Values("", "\\Inlets", "Inlets\\", "Inlets\\\\Trevora"));

// --- writing ---

TEST_F(SettingsRegistryTest, WriteMakesFolderAndFileAndReadsBack) {
  CSettingsRegistry registry(Path().c_str());
  ASSERT_TRUE(registry.WriteValues(
      kKey, {CRegistryValue::String("Port", "/dev/ttyUSB0"), CRegistryValue::Integer("BaudRate", 9600)}))
      << registry.GetLastFailure().GetString();
  EXPECT_TRUE(registry.GetLastNotice().IsEmpty());
  const toml::table root = toml::parse_file(Path());
  // value gives an empty optional for a missing or differently typed node, so a wrong file fails
  // the comparison rather than crashing the test.
  EXPECT_EQ(root["Inlets"]["InletKernel"]["Trevora"]["Port"].value<std::string>(), "/dev/ttyUSB0");
  EXPECT_EQ(root["Inlets"]["InletKernel"]["Trevora"]["BaudRate"].value<int64_t>(), 9600);
  // Only the registry file and its lock file: no temporary file is left behind.
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.toml", "registry.toml.lock"}));
}

TEST_F(SettingsRegistryTest, WriteKeepsEveryOtherKeyAndValue) {
  WriteFile(Path(), kUserFile);
  // The expected result is the same text parsed, with the same changes made by hand below;
  // anything else the registry drops or alters then shows up as a difference.
  toml::table expected = toml::parse(kUserFile);
  CSettingsRegistry registry(Path().c_str());
  ASSERT_TRUE(registry.WriteValues(
      kKey, {CRegistryValue::Integer("BaudRate", 9600), CRegistryValue::Integer("StopBits", 0),
             CRegistryValue::Integer("Timeout", 4000), CRegistryValue::Integer("EndOfDataChar", 13)}))
      << registry.GetLastFailure().GetString();
  ASSERT_TRUE(registry.WriteString("Inlets\\Pump", "Model", "TX"));
  ASSERT_TRUE(registry.WriteInteger("New\\Key", "N", -3));

  // as_table returns a pointer that is null for anything but a table; it can be dereferenced here
  // because kUserFile holds this one.
  auto& trevora = *expected["Inlets"]["InletKernel"]["Trevora"].as_table();
  trevora.insert_or_assign("BaudRate", 9600);
  trevora.insert_or_assign("StopBits", 0);
  trevora.insert_or_assign("Timeout", 4000);
  trevora.insert_or_assign("EndOfDataChar", 13);
  expected["Inlets"]["Pump"].as_table()->insert_or_assign("Model", "TX");
  // Neither New nor New.Key was in the file, so the write has to make both levels.
  expected.insert_or_assign("New", toml::table{{"Key", toml::table{{"N", -3}}}});
  // Equality of tables is about values, so 255 would match 0xFF here; the text is searched
  // separately for the way it was written.
  const toml::table actual = toml::parse_file(Path());
  EXPECT_EQ(actual, expected) << "file now:\n" << ReadFile(Path());
  // The way a value was written stays too.
  EXPECT_NE(ReadFile(Path()).find("0xFF"), std::string::npos) << ReadFile(Path());
}

TEST_F(SettingsRegistryTest, WriteReplacesAValueOfAnotherKind) {
  WriteFile(Path(), "[Inlets.InletKernel.Trevora]\nTimeout = \"long\"\nPort = \"/dev/ttyS1\"\n");
  CSettingsRegistry registry(Path().c_str());
  // The old value is a string. A read as an integer would be refused, but a write puts the new
  // kind in its place and leaves Port alone.
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 4000));
  long long nTimeout = 0;
  ASSERT_TRUE(registry.ReadInteger(kKey, "Timeout", nTimeout));
  EXPECT_EQ(nTimeout, 4000);
  CString strPort;
  ASSERT_TRUE(registry.ReadString(kKey, "Port", strPort));
  EXPECT_EQ(std::string(strPort), "/dev/ttyS1");
}

TEST_F(SettingsRegistryTest, NumbersStayInTheCLocaleFormat) {
  // A null result leaves the locale unchanged. It also has to be checked first because the
  // std::locale made below throws for a name the system does not have.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup makes it)";
  }
  // This sets the locale of C++ streams made from now on. German writes 1.5 as 1,5 and groups
  // 1234567 as 1.234.567, and neither would be the same number in TOML.
  std::locale::global(std::locale("de_DE.UTF-8"));
  WriteFile(Path(), "[A]\nRatio = 1.5\nBig = 1234567\n");
  CSettingsRegistry registry(Path().c_str());
  // The result is kept and both locales are put back before the assertion, which returns on
  // failure and would leave the later tests running in German.
  const BOOL bWritten = registry.WriteInteger("A", "N", 1234567);
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(bWritten) << registry.GetLastFailure().GetString();
  const std::string strText = ReadFile(Path());
  EXPECT_NE(strText.find("Ratio = 1.5"), std::string::npos) << strText;
  EXPECT_NE(strText.find("N = 1234567"), std::string::npos) << strText;
  EXPECT_EQ(strText.find("1,5"), std::string::npos) << strText;
}

TEST_F(SettingsRegistryTest, WriteThroughALinkKeepsTheLink) {
  const std::string strTarget = m_folder.FilePath("dotfiles/registry.toml");
  WriteFile(strTarget, "[Other]\nKey = 1\n");
  // create_symlink does not make the folder the link goes into.
  std::filesystem::create_directories(Folder());
  std::filesystem::create_symlink(strTarget, Path());
  CSettingsRegistry registry(Path().c_str());
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 4000)) << registry.GetLastFailure().GetString();
  EXPECT_TRUE(std::filesystem::is_symlink(Path()));
  // The target is parsed by its own path, so a new file put where the link was could not pass for
  // a write through it.
  const toml::table root = toml::parse_file(strTarget);
  EXPECT_EQ(root["Other"]["Key"].value<int64_t>(), 1);
  EXPECT_EQ(root["Inlets"]["InletKernel"]["Trevora"]["Timeout"].value<int64_t>(), 4000);
}

TEST_F(SettingsRegistryTest, ValueWhereATableIsRefusedAndNothingChanges) {
  const std::string strOld = "Inlets = 5\n[Other]\nKey = 1\n";
  WriteFile(Path(), strOld);
  CSettingsRegistry registry(Path().c_str());
  EXPECT_FALSE(registry.WriteInteger(kKey, "Timeout", 4000));
  const std::string strFailure = registry.GetLastFailure().GetString();
  EXPECT_NE(strFailure.find("is a value, not a table"), std::string::npos) << strFailure;
  EXPECT_NE(strFailure.find("was not changed"), std::string::npos) << strFailure;
  EXPECT_EQ(ReadFile(Path()), strOld);

  // The other way round: here the last name, the one to be written, is already a table. The same
  // registry object is used, so the call has to see the file as it is now.
  WriteFile(Path(), "[Inlets.InletKernel.Trevora.Timeout]\nX = 1\n");
  EXPECT_FALSE(registry.WriteInteger(kKey, "Timeout", 4000));
  EXPECT_NE(std::string(registry.GetLastFailure()).find("it is a table there"), std::string::npos);
}

TEST_F(SettingsRegistryTest, CorruptFileIsKeptAndReported) {
  const std::string strCorrupt = "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyUSB0\n";
  WriteFile(Path(), strCorrupt);
  CSettingsRegistry registry(Path().c_str());
  // Unless forced, a write over it is refused and changes nothing.
  EXPECT_FALSE(registry.WriteInteger(kKey, "Timeout", 4000));
  EXPECT_NE(registry.GetLastFailure().Str().find("does not parse: line 2"), std::string::npos)
      << registry.GetLastFailure().Str();
  EXPECT_NE(registry.GetLastFailure().Str().find("refused unless it is forced"), std::string::npos);
  EXPECT_TRUE(registry.GetKeptCorruptFile().IsEmpty());
  EXPECT_EQ(ReadFile(Path()), strCorrupt);
  // The refused write does not leave a lock file either.
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.toml"}));

  registry.SetMode(ERegistryMode::Force);
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 4000)) << registry.GetLastFailure().GetString();

  const std::string strKept = registry.GetKeptCorruptFile().GetString();
  ASSERT_FALSE(strKept.empty());
  // rfind with position 0 can match only at the start, so this asks whether the name begins with
  // the prefix.
  EXPECT_EQ(strKept.rfind(Path() + ".corrupt-", 0), 0U) << strKept;
  // Only the length of the placeholder counts: 8 digits, a dash and 6 digits make 15 characters
  // after the prefix.
  EXPECT_EQ(strKept.size(), (Path() + ".corrupt-YYYYMMDD-HHMMSS").size()) << strKept;
  EXPECT_EQ(ReadFile(strKept), strCorrupt);
  const std::string strNotice = registry.GetLastNotice().GetString();
  EXPECT_NE(strNotice.find("does not parse: line 2"), std::string::npos) << strNotice;
  EXPECT_NE(strNotice.find("kept as " + strKept), std::string::npos) << strNotice;
  const toml::table root = toml::parse_file(Path());
  EXPECT_EQ(root["Inlets"]["InletKernel"]["Trevora"]["Timeout"].value<int64_t>(), 4000);

  // A second bad file in the same second gets a name of its own; the first copy stays.
  WriteFile(Path(), "not toml at all [");
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 4000));
  const std::string strSecond = registry.GetKeptCorruptFile().GetString();
  EXPECT_NE(strSecond, strKept);
  EXPECT_EQ(ReadFile(strSecond), "not toml at all [");
  EXPECT_EQ(ReadFile(strKept), strCorrupt);

  // A good file is nothing to report.
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 4000));
  // Notice and kept name belong to the latest write; a caller that wants them must read them
  // before the next one.
  EXPECT_TRUE(registry.GetLastNotice().IsEmpty());
  EXPECT_TRUE(registry.GetKeptCorruptFile().IsEmpty());
}

TEST_F(SettingsRegistryTest, RegistryPathThatIsAFolderFailsAndLosesNothing) {
  // This makes a folder named registry.toml. It cannot be read as a file even by root, so the case
  // also runs where the permission tests are skipped.
  std::filesystem::create_directories(Path());
  WriteFile(Path() + "/inside", "mine");
  CSettingsRegistry registry(Path().c_str());
  CRegistryValues values;
  EXPECT_FALSE(registry.ReadValues(kKey, values));
  EXPECT_NE(std::string(registry.GetLastFailure()).find("cannot read the registry file " + Path()), std::string::npos)
      << registry.GetLastFailure().GetString();
  EXPECT_FALSE(registry.WriteInteger(kKey, "Timeout", 4000));
  const std::string strFailure = registry.GetLastFailure().GetString();
  EXPECT_NE(strFailure.find(Path()), std::string::npos) << strFailure;
  EXPECT_NE(strFailure.find("was not changed"), std::string::npos) << strFailure;
  // The file inside shows that the folder was not removed or moved aside to make room.
  EXPECT_EQ(ReadFile(Path() + "/inside"), "mine");
}

TEST_F(SettingsRegistryTest, UnreadableFileFailsAndLosesNothing) {
  if (RunningAsRoot()) {
    GTEST_SKIP() << "root reads a file whatever its mode; RegistryPathThatIsAFolder covers an unreadable file here";
  }
  WriteFile(Path(), kUserFile);
  ::chmod(Path().c_str(), 0);
  CSettingsRegistry registry(Path().c_str());
  EXPECT_FALSE(registry.WriteInteger(kKey, "Timeout", 4000));
  // Without the old contents a write could only drop the user's other values, so failing to read
  // has to stop it.
  EXPECT_NE(std::string(registry.GetLastFailure()).find("cannot read the registry file " + Path()), std::string::npos);
  ::chmod(Path().c_str(), 0644);
  EXPECT_EQ(ReadFile(Path()), kUserFile);
}

TEST_F(SettingsRegistryTest, ReadOnlyFolderFailsAndLosesNothing) {
  if (RunningAsRoot()) {
    GTEST_SKIP() << "root writes into a folder whatever its mode; FolderThatCannotBeMade and FullFileSystem cover "
                    "a folder that cannot be written here";
  }
  WriteFile(Path(), kUserFile);
  CSettingsRegistry registry(Path().c_str());
  // With the lock file in place, the later failure comes from making the new file and not from
  // making the lock.
  ASSERT_TRUE(registry.WriteInteger(kKey, "Timeout", 1));  // makes the lock file while it still can
  const std::string strBefore = ReadFile(Path());
  ::chmod(Folder().c_str(), 0555);
  // The registry file itself is still writable; it is the folder that refuses a new file, and that
  // is what the message must name.
  EXPECT_FALSE(registry.WriteInteger(kKey, "Timeout", 4000));
  // Copied before the rights are given back, which has to happen ahead of the checks so that the
  // folder is usable again whatever they find.
  const std::string strFailure = registry.GetLastFailure().GetString();
  ::chmod(Folder().c_str(), 0755);
  EXPECT_NE(strFailure.find("cannot create a file in " + Folder()), std::string::npos) << strFailure;
  EXPECT_EQ(ReadFile(Path()), strBefore);
}

TEST_F(SettingsRegistryTest, FolderThatCannotBeMadeFails) {
  // A regular file where the folder should be stops root too.
  WriteFile(m_folder.FilePath("config"), "a file, not a folder");
  CSettingsRegistry registry(Path().c_str());
  EXPECT_FALSE(registry.WriteString(kKey, "Port", "/dev/ttyUSB0"));
  const std::string strFailure = registry.GetLastFailure().GetString();
  EXPECT_NE(strFailure.find("cannot write the registry file " + Path()), std::string::npos) << strFailure;
  // The message names config, the part that is in the way, and not just the full path that was
  // wanted.
  EXPECT_NE(strFailure.find("cannot create the folder " + m_folder.FilePath("config")), std::string::npos)
      << strFailure;
  EXPECT_EQ(ReadFile(m_folder.FilePath("config")), "a file, not a folder");
}

TEST_F(SettingsRegistryTest, FullFileSystemFailsAndLosesNothing) {
  // A file size limit makes the write fail as a full disk would, for root as well.
  WriteFile(Path(), kUserFile);
  CForkedChildOutcome child;
  // The work is done in a child because the limit applies to the whole process, and an ordinary
  // user cannot raise a hard limit again once it is lowered.
  ASSERT_NO_FATAL_FAILURE(RunInForkedChild(
      [this](std::string& strReport) {
        // By default this signal ends the process at the limit. Ignored, it lets the write return
        // an error the registry can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 2048;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CSettingsRegistry registry(Path().c_str());
        // 8192 characters cannot fit under the limit of 2048 bytes, whereas the user's file alone
        // does.
        const BOOL bWritten = registry.WriteString(kKey, "Note", CString('x', 8192));
        strReport = registry.GetLastFailure().GetString();
        // Turned round on purpose: 0 stands for the failure that is wanted, so a write that got
        // through shows up as exit code 1.
        return bWritten ? 1 : 0;
      },
      child));
  ASSERT_TRUE(child.bExited);
  EXPECT_EQ(child.nExitCode, 0) << "the write should have failed";
  const std::string& strFailure = child.strReport;
  EXPECT_NE(strFailure.find("cannot write the registry file " + Path()), std::string::npos) << strFailure;
  EXPECT_NE(strFailure.find("was not changed"), std::string::npos) << strFailure;
  EXPECT_EQ(ReadFile(Path()), kUserFile);
  // The temporary file that ran into the limit must be gone; the lock file may stay.
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.toml", "registry.toml.lock"}));
}

TEST_F(SettingsRegistryTest, TwoProcessesWritingAtOnceBothLand) {
  WriteFile(Path(), kUserFile);
  constexpr int kWrites = 150;
  // The child leaves through _exit on both ways out. Returning would run the rest of the test
  // twice, and a normal exit could run cleanup that belongs to the parent.
  auto writer = [&](const char* pszKey) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      CSettingsRegistry registry(Path().c_str());
      for (int i = 0; i < kWrites; ++i) {
        // Each write has to carry over what the other process has stored meanwhile; working from
        // an older reading of the file would drop the other's table.
        if (!registry.WriteValues(pszKey, {CRegistryValue::Integer("Count", i), CRegistryValue::Integer("Mine", 1)})) {
          std::fprintf(stderr, "write %d of %s failed: %s\n", i, pszKey, registry.GetLastFailure().GetString());
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    return pid;
  };
  const pid_t first = writer("Inlets\\First");
  // This key lies below the one the readers use, so the table around Port is being rewritten while
  // they look.
  const pid_t second = writer("Inlets\\InletKernel\\Trevora\\Second");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // Readers meanwhile always see a whole file.
  for (int i = 0; i < 50; ++i) {
    CSettingsRegistry reader(Path().c_str());
    CString strPort;
    EXPECT_TRUE(reader.ReadString(kKey, "Port", strPort)) << reader.GetLastFailure().GetString();
  }
  for (const pid_t pid : {first, second}) {
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    // Checking WIFEXITED first matters, as a child ended by a signal has no exit status to read.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
  }
  const toml::table root = toml::parse_file(Path());
  // The loop counts from 0, so the last value stored is 150 - 1 = 149. Finding it under both keys
  // shows that neither writer's final state was overwritten by the other.
  EXPECT_EQ(root["Inlets"]["First"]["Count"].value<int64_t>(), kWrites - 1);
  EXPECT_EQ(root["Inlets"]["InletKernel"]["Trevora"]["Second"]["Count"].value<int64_t>(), kWrites - 1);
  EXPECT_EQ(root["Inlets"]["InletKernel"]["Trevora"]["Port"].value<std::string>(),
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A123-if00-port0");
  EXPECT_EQ(root["Other"]["Key"].value<std::string>(), "value");
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.toml", "registry.toml.lock"}));
}

TEST_F(SettingsRegistryTest, OtherKindsAreNotWritten) {
  CSettingsRegistry registry(Path().c_str());
  CRegistryValue value;
  value.m_strName = "Ratio";
  value.m_nKind = CRegistryValue::kindOther;
  value.m_strText = "1.5";
  // Such values can be listed by a read but not written back, even though the text would be valid
  // TOML.
  EXPECT_FALSE(registry.WriteValues(kKey, {value}));
  EXPECT_FALSE(registry.WriteValues(kKey, {CRegistryValue::Integer("", 1)}));
  EXPECT_FALSE(std::filesystem::exists(Path()));
}


// --- removing a value ---

struct CRemoveCase {
  const char* pszName;
  std::optional<std::string> file;  // the file before; none: there is no file
  const char* pszKey;
  const char* pszValue;
  // Whether the call succeeds and whether something was taken out are separate: removing a value
  // that is not there succeeds with bRemoved false.
  bool bResult;
  bool bRemoved;
  // What the file holds afterwards (parsed), or none when it must be byte for byte as it was.
  std::optional<std::string> after;
};

// Used for failure output and also by PrintToStringParamName for the test names, so pszName may
// hold only letters, digits and underscores.
std::ostream& operator<<(std::ostream& stream, const CRemoveCase& c) { return stream << c.pszName; }

// The text without the line that starts with the prefix.
std::string WithoutLine(const std::string& strText, const std::string& strPrefix) {
  // The newline in the search makes the prefix match only at the start of a line, and the 1 steps
  // past it. The line must exist and must not be the first: a search that finds nothing gives
  // npos, which wraps to 0 here, and the first line would be cut.
  const std::size_t nStart = strText.find("\n" + strPrefix) + 1;
  // With "A\nB = 1\nC\n" and the prefix "B", nStart is 2 and the next newline is at 7, so
  // characters 0 to 1 and those from 8 on are joined to "A\nC\n".
  return strText.substr(0, nStart) + strText.substr(strText.find('\n', nStart) + 1);
}

class RegistryRemoveTest : public SettingsRegistryTest, public ::testing::WithParamInterface<CRemoveCase> {};

TEST_P(RegistryRemoveTest, TakesOutTheValueAndKeepsTheRest) {
  const CRemoveCase& c = GetParam();
  if (c.file) {
    WriteFile(Path(), *c.file);
  }
  CSettingsRegistry registry(Path().c_str());
  // Starts as TRUE, so the cases that remove nothing also show that the call clears it, including
  // those where it fails.
  BOOL bRemoved = TRUE;
  EXPECT_EQ(registry.RemoveValue(c.pszKey, c.pszValue, &bRemoved) != FALSE, c.bResult)
      << registry.GetLastFailure().GetString();
  EXPECT_EQ(bRemoved != FALSE, c.bRemoved);
  EXPECT_EQ(registry.GetLastFailure().IsEmpty(), c.bResult) << registry.GetLastFailure().GetString();
  if (!c.file) {
    EXPECT_FALSE(std::filesystem::exists(Folder())) << "removing from no file made its folder";
  } else if (!c.after) {
    // When nothing is removed, the bytes must match, not just the values; a needless rewrite could
    // change the layout.
    EXPECT_EQ(ReadFile(Path()), *c.file);
  } else {
    // After a removal the file has been written anew, so values are compared and the layout is
    // left open.
    EXPECT_EQ(toml::parse_file(Path()), toml::parse(*c.after)) << "file now:\n" << ReadFile(Path());
  }
  // No lock, temporary or kept copy is left behind but the lock file itself.
  if (c.file) {
    // Skipped when there was no file, as the folder does not exist then and listing it would
    // throw.
    for (const std::string& strName : FilesIn(Folder())) {
      EXPECT_TRUE(strName == "registry.toml" || strName == "registry.toml.lock") << strName;
    }
  }
}

// Extra is a table and Port has no table to lie in when Inlets is 3; both are errors, unlike a
// name that is simply absent. The damaged file is refused and keeps its bytes, as it does for a
// write that is not forced.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRemoveTest,
    ::testing::Values(
        CRemoveCase{"PortOfTheUsersFile", kUserFile, kKey, "Port", true, true, WithoutLine(kUserFile, "Port = ")},
        CRemoveCase{"ValueThatIsNotThere", kUserFile, kKey, "Timeout", true, false, std::nullopt},
        CRemoveCase{"KeyThatIsNotThere", kUserFile, "Inlets\\Oven", "Port", true, false, std::nullopt},
        CRemoveCase{"NoFile", std::nullopt, kKey, "Port", true, false, std::nullopt},
        CRemoveCase{"TableIsNotAValue", kUserFile, kKey, "Extra", false, false, std::nullopt},
        CRemoveCase{"FileThatDoesNotParseIsLeftAlone", std::string("[Inlets.InletKernel.Trevora]\nPort = \"/dev/x\n"),
                    kKey, "Port", false, false, std::nullopt},
        CRemoveCase{"NameOnTheWayThatIsAValue", std::string("Inlets = 3\n"), kKey, "Port", false, false,
                    std::nullopt}),
    ::testing::PrintToStringParamName());

}  // namespace
