// Method names to method file names: the ".tx500" extension once, the methods folder taken from
// $TREVORA_METHODS, else $XDG_DATA_HOME, else the home folder, and a name with "/" kept as the
// path it is. The same name gives the same file name every call.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <cstdio>
#include <string>

#include "platform/hostsupport/HostSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

// Checks how a method name is completed to a file name under different settings of the
// environment. Each case picks what the two folder variables hold, and the fixture sets them,
// together with HOME, before the test body runs. The expected name is written with marks, which
// Expand replaces by the fixture's real paths before the comparison. Two further tests change the
// folder variable themselves and open a real file through the completed name.
enum class Folder { kNone, kMethods, kData, kRelative, kEmpty };

// One row of the table: the two folder settings, the input and the expected file name.
struct NameCase {
  const char* pszName;
  Folder methods;  // what TREVORA_METHODS is set to
  Folder data;     // what XDG_DATA_HOME is set to
  // Decides the extension: in the cases "TalvaneTX500" gives ".tx500" and "PumpMethod" gives
  // ".pumpmethod".
  const char* pszKey;
  const char* pszMethod;
  // The file name expected; {methods}, {data} and {home} stand for the test's folders.
  const char* pszExpected;
};

// Cases print as their names in test output.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.pszName; }

class AddMethodFileExtensionTest : public ::testing::TestWithParam<NameCase> {
 protected:
  // Turns a case's choice into the value for a variable. No value and an empty string are kept
  // apart, because an unset variable and one set to nothing are separate cases.
  std::optional<std::string> Value(Folder folder, const std::string& strPath) const {
    switch (folder) {
      case Folder::kNone:
        return std::nullopt;
      case Folder::kEmpty:
        return std::string();
      case Folder::kRelative:
        return std::string("relative/folder");
      // kMethods and kData both end here and give the path passed in, so the caller's argument
      // decides which folder it is.
      default:
        return strPath;
    }
  }

  // Replaces the marks in an expected name, so "{data}/trevora/methods/Standard.tx500" begins with
  // the value of m_strData afterwards.
  std::string Expand(std::string strText) const {
    for (const auto& [strMark, strPath] : {std::pair<std::string, std::string>{"{methods}", m_strMethods},
                                           {"{data}", m_strData},
                                           {"{home}", m_strHome}}) {
      // Each search starts again at the front, so the loop ends only because a path does not
      // contain its own mark.
      for (size_t at = strText.find(strMark); at != std::string::npos; at = strText.find(strMark)) {
        strText.replace(at, strMark.size(), strPath);
      }
    }
    return strText;
  }

  // Members are initialised in the order of declaration: the folder first, then the paths made
  // from it, then the variables that use the paths. Moving a variable above its path would read a
  // string that is not yet built.
  ScopedTempDir m_folder{"trevora-methods"};
  const std::string m_strMethods = m_folder.FilePath("methods");
  const std::string m_strData = m_folder.FilePath("data");
  const std::string m_strHome = m_folder.FilePath("home");
  // Set in every case, so the fallback to the home folder leads into the test's folder and not to
  // the real home of whoever runs the tests.
  ScopedEnv m_home{"HOME", m_strHome};
  ScopedEnv m_methodsEnv{"TREVORA_METHODS", Value(GetParam().methods, m_strMethods)};
  ScopedEnv m_dataEnv{"XDG_DATA_HOME", Value(GetParam().data, m_strData)};
};

TEST_P(AddMethodFileExtensionTest, TurnsTheNameIntoItsFileNameTheSameEveryCall) {
  const NameCase& c = GetParam();
  const std::string strExpected = Expand(c.pszExpected);

  CString strName(c.pszMethod);
  AddMethodFileExtension(c.pszKey, strName);
  EXPECT_EQ(strName.Str(), strExpected);

  CString strAgain(c.pszMethod);
  AddMethodFileExtension(c.pszKey, strAgain);
  EXPECT_EQ(strAgain.Str(), strExpected) << "the same name gives the same file name";

  // The input is now a finished name. It contains a slash, so no folder is put in front, and it
  // ends in the extension, so none is added.
  AddMethodFileExtension(c.pszKey, strAgain);
  EXPECT_EQ(strAgain.Str(), strExpected) << "a file name, completed again, stays what it is";
}

// The cases walk down the search order and then cover names that already hold a path or an
// extension. Only an ending counts as the extension: "run.1.tx500.bak" ends in ".bak", so it
// becomes "run.1.tx500.bak.tx500". "sub/Standard" gets its extension but no folder, although the
// methods folder is set.
INSTANTIATE_TEST_SUITE_P(
    Names, AddMethodFileExtensionTest,
    ::testing::Values(NameCase{"InTheMethodsFolder", Folder::kMethods, Folder::kData, "TalvaneTX500", "Standard",
                               "{methods}/Standard.tx500"},
                      NameCase{"ExtensionNotDoubled", Folder::kMethods, Folder::kNone, "TalvaneTX500", "Standard.tx500",
                               "{methods}/Standard.tx500"},
                      NameCase{"OtherDotsAreNotTheExtension", Folder::kMethods, Folder::kNone, "TalvaneTX500",
                               "run.1.tx500.bak", "{methods}/run.1.tx500.bak.tx500"},
                      NameCase{"BlanksAreKept", Folder::kMethods, Folder::kNone, "TalvaneTX500", "Wash 2 min",
                               "{methods}/Wash 2 min.tx500"},
                      NameCase{"InTheDataFolder", Folder::kNone, Folder::kData, "TalvaneTX500", "Standard",
                               "{data}/trevora/methods/Standard.tx500"},
                      NameCase{"EmptyMethodsFolderIsUnset", Folder::kEmpty, Folder::kData, "TalvaneTX500", "Standard",
                               "{data}/trevora/methods/Standard.tx500"},
                      NameCase{"InTheHomeFolder", Folder::kNone, Folder::kNone, "TalvaneTX500", "Standard",
                               "{home}/.local/share/trevora/methods/Standard.tx500"},
                      NameCase{"RelativeDataFolderIsIgnored", Folder::kNone, Folder::kRelative, "TalvaneTX500",
                               "Standard", "{home}/.local/share/trevora/methods/Standard.tx500"},
                      NameCase{"EmptyDataFolderIsIgnored", Folder::kNone, Folder::kEmpty, "TalvaneTX500", "Standard",
                               "{home}/.local/share/trevora/methods/Standard.tx500"},
                      NameCase{"AbsolutePathKept", Folder::kMethods, Folder::kData, "TalvaneTX500",
                               "/srv/lc/methods/Standard", "/srv/lc/methods/Standard.tx500"},
                      NameCase{"AbsolutePathWithExtension", Folder::kMethods, Folder::kData, "TalvaneTX500",
                               "/srv/lc/Standard.tx500", "/srv/lc/Standard.tx500"},
                      NameCase{"RelativePathKept", Folder::kMethods, Folder::kData, "TalvaneTX500", "sub/Standard",
                               "sub/Standard.tx500"},
                      NameCase{"AnotherKind", Folder::kMethods, Folder::kData, "PumpMethod", "Gradient",
                               "{methods}/Gradient.pumpmethod"}),
    [](const ::testing::TestParamInfo<NameCase>& testInfo) { return std::string(testInfo.param.pszName); });

TEST(MethodsFolderTest, ATrailingSlashDoesNotDoubleAndTheFolderFollowsTheEnvironment) {
  ScopedTempDir folder{"trevora-methods"};
  // The slash at the end is the point of the test: the file name must have one slash between
  // folder and name, not two.
  ScopedEnv methods{"TREVORA_METHODS", folder.GetPath() + "/"};
  CString strName("Standard");
  AddMethodFileExtension("TalvaneTX500", strName);
  EXPECT_EQ(strName.Str(), folder.GetPath() + "/Standard.tx500");
  EXPECT_EQ(GetMethodsFolder().Str(), folder.GetPath() + "/");

  // Sets the same variable again while the first setting is still in scope; a folder remembered
  // from the first call would show in the name below.
  ScopedEnv other{"TREVORA_METHODS", folder.FilePath("other")};
  CString strNow("Standard");
  AddMethodFileExtension("TalvaneTX500", strNow);
  EXPECT_EQ(strNow.Str(), folder.FilePath("other") + "/Standard.tx500") << "read at every call";
}

TEST(MethodsFolderTest, TheFileNameReachesARealFileWrittenThere) {
  ScopedTempDir folder{"trevora-methods"};
  ScopedEnv methods{"TREVORA_METHODS", folder.GetPath()};
  const std::string strPath = folder.FilePath("Standard.tx500");
  // Creates an empty file by its known path; only its existence matters here.
  FILE* pFile = std::fopen(strPath.c_str(), "w");
  ASSERT_NE(pFile, nullptr);
  std::fclose(pFile);
  CString strName("Standard");
  AddMethodFileExtension("TalvaneTX500", strName);
  // Opened through the completed name and not through strPath, which proves that both name the
  // same file.
  FILE* pOpened = std::fopen(strName, "r");
  EXPECT_NE(pOpened, nullptr) << strName.GetString();
  // EXPECT_NE lets the test go on after a failure, and fclose must not be given a null pointer.
  if (pOpened != nullptr) {
    std::fclose(pOpened);
  }
}

}  // namespace
