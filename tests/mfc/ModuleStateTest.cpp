// Extension-module registration: a module that initialises itself and joins the chain of
// libraries is known by name until its library object goes or the module is terminated.

#include <gtest/gtest.h>

#include <memory>

#include "platform/mfc/ModuleState.h"

namespace {

// Both calls must return the same address and the instance handle must be the one held in that
// state, so code may read the handle either way. ASSERT_NE stops the test before a null state
// would be dereferenced.
TEST(ModuleStateTest, TheModuleStateNamesOneInstanceForTheProcess) {
  AFX_MODULE_STATE* pState = AfxGetModuleState();
  ASSERT_NE(pState, nullptr);
  EXPECT_EQ(AfxGetModuleState(), pState);
  EXPECT_NE(pState->m_hCurrentInstanceHandle, nullptr);
  EXPECT_EQ(AfxGetInstanceHandle(), pState->m_hCurrentInstanceHandle);
  EXPECT_EQ(AfxGetInstanceHandle(), AfxGetInstanceHandle());
}

TEST(ExtensionModuleTest, AnInitialisedModuleJoinsTheChainUnderItsName) {
  // The module is declared before its library object and so outlives it, which matters because
  // m_pModule points at this very variable and not at a copy.
  AFX_EXTENSION_MODULE module = {FALSE, nullptr, nullptr, "TrevoraTest_Module"};
  // Counts are compared with this starting value, not with fixed numbers, since other modules of
  // the process may already have joined.
  const int nBefore = AfxGetExtensionModuleCount();
  EXPECT_FALSE(AfxIsExtensionModuleRegistered("TrevoraTest_Module"));

  ASSERT_TRUE(AfxInitExtensionModule(module, AfxGetInstanceHandle()));
  EXPECT_TRUE(module.bInitialized);
  EXPECT_EQ(module.hModule, AfxGetInstanceHandle());
  EXPECT_FALSE(AfxIsExtensionModuleRegistered("TrevoraTest_Module")) << "initialised, not yet joined";

  // Joining is the work of the CDynLinkLibrary constructor. Holding the object by pointer lets the
  // test end it midway and look at the chain afterwards.
  auto pLibrary = std::make_unique<CDynLinkLibrary>(module);
  EXPECT_EQ(pLibrary->m_pModule, &module);
  EXPECT_EQ(AfxGetExtensionModuleCount(), nBefore + 1);
  EXPECT_TRUE(AfxIsExtensionModuleRegistered("TrevoraTest_Module"));
  EXPECT_FALSE(AfxIsExtensionModuleRegistered("trevoratest_module")) << "the name is matched exactly";
  EXPECT_FALSE(AfxIsExtensionModuleRegistered("TrevoraTest_Other"));
  EXPECT_FALSE(AfxIsExtensionModuleRegistered(nullptr));

  pLibrary.reset();
  EXPECT_FALSE(AfxIsExtensionModuleRegistered("TrevoraTest_Module"));
  EXPECT_EQ(AfxGetExtensionModuleCount(), nBefore);
}

TEST(ExtensionModuleTest, InitialisingTwiceKeepsTheFirstAndTerminatingLeavesTheChain) {
  AFX_EXTENSION_MODULE module = {FALSE, nullptr, nullptr, "TrevoraTest_Twice"};
  HMODULE hFirst = AfxGetInstanceHandle();
  ASSERT_TRUE(AfxInitExtensionModule(module, hFirst));
  // The second call reports success but ignores its null handle, so hModule still holds hFirst.
  EXPECT_TRUE(AfxInitExtensionModule(module, nullptr)) << "already initialised";
  EXPECT_EQ(module.hModule, hFirst);

  CDynLinkLibrary library(module);
  EXPECT_TRUE(AfxIsExtensionModuleRegistered("TrevoraTest_Twice"));
  // The library object is still alive here. Termination alone hides the name, and the library's
  // destructor runs later on a module that is already terminated.
  AfxTermExtensionModule(module);
  EXPECT_FALSE(module.bInitialized);
  EXPECT_FALSE(AfxIsExtensionModuleRegistered("TrevoraTest_Twice")) << "a terminated module is not counted as joined";
}

TEST(ExtensionModuleTest, SeveralModulesAreKnownApart) {
  AFX_EXTENSION_MODULE first = {FALSE, nullptr, nullptr, "TrevoraTest_First"};
  AFX_EXTENSION_MODULE second = {FALSE, nullptr, nullptr, "TrevoraTest_Second"};
  AfxInitExtensionModule(first, AfxGetInstanceHandle());
  AfxInitExtensionModule(second, AfxGetInstanceHandle());
  // Taken after both initialisations and before either library exists, so the two constructors
  // account for the whole difference of 2.
  const int nBefore = AfxGetExtensionModuleCount();
  {
    CDynLinkLibrary firstLibrary(first);
    {
      CDynLinkLibrary secondLibrary(second);
      EXPECT_EQ(AfxGetExtensionModuleCount(), nBefore + 2);
      EXPECT_TRUE(AfxIsExtensionModuleRegistered("TrevoraTest_First"));
      EXPECT_TRUE(AfxIsExtensionModuleRegistered("TrevoraTest_Second"));
    }
    // Ending the inner scope destroys only the second library, and the first must stay findable
    // once its neighbour has left the chain.
    EXPECT_TRUE(AfxIsExtensionModuleRegistered("TrevoraTest_First"));
    EXPECT_FALSE(AfxIsExtensionModuleRegistered("TrevoraTest_Second"));
  }
  EXPECT_EQ(AfxGetExtensionModuleCount(), nBefore);
}

}  // namespace
