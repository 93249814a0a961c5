// A host that unloads the module (dlclose) while a name lookup the port gave up on still runs:
// the lookup's thread ends later in the port library's code, which must still be there. The
// test program does not link the port library; it loads it only through the plugin.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "serialport/ForkedChild.h"
#include "serialport/SilentNameServer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

using OpenPortCall = int (*)(unsigned uTimeoutMs, char* pszFailure, size_t nFailureSize);

constexpr int kResolverSeconds = 2;

int OpenUnloadAndOutliveTheLookup(const std::string& strFolder, std::string& strReport) {
  if (const int nSetUp = EnterASilentNameServer(strFolder, kResolverSeconds, strReport); nSetUp != 0) {
    return nSetUp;
  }
  void* pPlugin = ::dlopen(TREVORA_PORT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (pPlugin == nullptr) {
    strReport = std::string("the plugin does not load: ") + ::dlerror();
    return 1;
  }
  const auto pfnOpen = reinterpret_cast<OpenPortCall>(::dlsym(pPlugin, "TrevoraTestOpenPort"));
  char szFailure[512] = "";
  if (pfnOpen == nullptr || pfnOpen(300, szFailure, sizeof szFailure) != 0) {
    strReport = "the plugin has no open, or the port opened";
    return 1;
  }
  strReport = szFailure;
  if (strReport.find("no answer from the name service within 300 ms") == std::string::npos) {
    return 1;
  }
  ::dlclose(pPlugin);
  if (::dlopen(TREVORA_PORT_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
    strReport = "the port library was unloaded while its lookup thread still ran";
    return 1;
  }
  // The resolver gives up, and the lookup's thread ends in the port library's code.
  ::sleep(kResolverSeconds + 2);
  return 0;
}

}  // namespace

TEST(PortUnloadTest, ALookupGivenUpOnOutlivesTheUnloadedModuleSafely) {
  ScopedTempDir folder("trevora-unload");
  const std::string strRegistry = folder.FilePath("registry.toml");
  std::ofstream(strRegistry) << "[Inlets.InletKernel.Trevora]\nPort = \"tcp://sampler.example:4001\"\n";
  ScopedEnv registry("TREVORA_REGISTRY", strRegistry);
  CForkedChildOutcome child;
  ASSERT_NO_FATAL_FAILURE(RunInForkedChild(
      [&](std::string& strReport) { return OpenUnloadAndOutliveTheLookup(folder.GetPath(), strReport); }, child));
  if (child.bExited && child.nExitCode == 77) {
    GTEST_SKIP() << child.strReport;
  }
  EXPECT_TRUE(child.bExited) << "the child was killed by a signal: " << child.strReport;
  EXPECT_EQ(child.nExitCode, 0) << child.strReport;
}
