// A file of another account that trevora rewrites as root (under sudo, say): the registry file
// by `config --port` and by a run's line settings, a method by `method new --force`. The new
// file keeps the old one's owner, group and permissions, so that a file of mode 0600 is still
// its owner's to read. Root only; elsewhere a writer cannot give a file away at all.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

struct COwnerCase {
  const char* pszName;
  const char* pszFile;  // in the test's folder
  const char* pszBefore;
  std::vector<std::string> args;
  const char* pszAfter;  // a part of the rewritten file
};

void PrintTo(const COwnerCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class TrevoraRewriteOwnerTest : public CliTest, public ::testing::WithParamInterface<COwnerCase> {};

TEST_P(TrevoraRewriteOwnerTest, TheRewrittenFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root writes a file that another account owns";
  }
  const struct passwd* pNobody = ::getpwnam("nobody");
  if (pNobody == nullptr) {
    GTEST_SKIP() << "no account nobody";
  }
  const COwnerCase& c = GetParam();
  WriteMethod("plasma", CMethodFileSettings(kCliRackTypes));
  const std::string strFile = Path(c.pszFile);
  WriteText(strFile, c.pszBefore);
  ASSERT_EQ(::chown(strFile.c_str(), pNobody->pw_uid, pNobody->pw_gid), 0);
  ASSERT_EQ(::chmod(strFile.c_str(), 0600), 0);

  const CCliResult result = Trevora(c.args);
  ASSERT_EQ(result.nExit, 0) << result.strOut << result.strErr;
  EXPECT_TRUE(Contains(ReadWholeFile(strFile), c.pszAfter)) << "not rewritten:\n" << ReadWholeFile(strFile);
  struct stat st {};
  ASSERT_EQ(::stat(strFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, pNobody->pw_uid) << "the file became the writer's";
  EXPECT_EQ(st.st_gid, pNobody->pw_gid) << "the file took the writer's group";
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TrevoraRewriteOwnerTest,
    ::testing::Values(
        COwnerCase{"ConfigPort", "registry.toml", "[Inlets.InletKernel.Trevora]\nPort = \"/dev/ttyS0\"\n",
                   {"config", "--port", "/dev/ttyS1"}, "Port = \"/dev/ttyS1\""},
        COwnerCase{"TheLineSettingsOfARun", "registry.toml", "[Other]\nKey = 1\n", {"--sim", "stop"},
                   "Timeout = 4000"},
        COwnerCase{"MethodNewForce", "methods/plasma.tx500", "", {"method", "new", "plasma", "--force", "--rinse", "1"},
                   "rinse = 1"}),
    [](const ::testing::TestParamInfo<COwnerCase>& tested) { return std::string(tested.param.pszName); });

}  // namespace
