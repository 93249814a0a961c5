// The broadcasts while the windows' handlers change the registry under them: a handler that
// releases other registrations (down to the last, which deletes the link and the list's node
// storage), destroys windows, or starts a broadcast of its own. Every registration still
// registered and alive is told once; nothing walks freed memory (the asan preset checks).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

enum class EStage { Failure, Restore };

struct CReentryCase {
  const char* pszName;
  int nWindows;
  std::vector<int> registrations;  // window indexes, in registration order (repeats allowed)
  int nActor;                      // the window whose handler acts, the first time it is called
  EStage stage;
  std::vector<int> release;  // windows whose oldest registration the handler releases, in order
  std::vector<int> destroy;  // windows whose window the handler destroys
  bool bBroadcastAgain;      // the handler calls NotifySerialCommsError itself
  std::vector<int> failuresHeard;
  std::vector<int> restoresHeard;
  int nUsersAfter;
};

void PrintTo(const CReentryCase& c, std::ostream* os) { *os << c.pszName; }

class BroadcastReentryTest : public ::testing::TestWithParam<CReentryCase> {
 protected:
  void TearDown() override { ResetLinkRegistry(); }

  ScopedTempDir m_folder;
  ScopedEnv m_registry{"TREVORA_REGISTRY", (m_folder.GetPath() + "/registry.toml").c_str()};
};

TEST_P(BroadcastReentryTest, EveryRegistrationStillThereAndAliveIsToldOnce) {
  const CReentryCase& c = GetParam();
  std::vector<std::unique_ptr<CTestHostWindow>> windows;
  for (int i = 0; i < c.nWindows; ++i) {
    windows.push_back(std::make_unique<CTestHostWindow>(1));
  }
  for (int nIndex : c.registrations) {
    ASSERT_NE(GetSerialComms(windows[static_cast<size_t>(nIndex)]->m_hWnd), nullptr);
  }
  bool bActed = false;
  auto act = [&] {
    if (bActed) {
      return;
    }
    bActed = true;
    for (int nIndex : c.release) {
      EXPECT_EQ(ReleaseSerialComms(windows[static_cast<size_t>(nIndex)]->m_hWnd), 1);
    }
    for (int nIndex : c.destroy) {
      EXPECT_TRUE(windows[static_cast<size_t>(nIndex)]->DestroyWindow());
    }
    if (c.bBroadcastAgain) {
      NotifySerialCommsError();
    }
  };
  CTestHostWindow& actor = *windows[static_cast<size_t>(c.nActor)];
  (c.stage == EStage::Failure ? actor.m_onFailure : actor.m_onRestore) = act;

  NotifySerialCommsError();

  ASSERT_TRUE(bActed);
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_EQ(windows[i]->m_nFailureMessages, c.failuresHeard[i]) << "window " << i;
    EXPECT_EQ(static_cast<int>(windows[i]->m_restoredLinks.size()), c.restoresHeard[i]) << "window " << i;
  }
  EXPECT_EQ(g_nCommsUsers, c.nUsersAfter);
  EXPECT_EQ(g_CommsWindows.GetCount(), c.nUsersAfter);
  // The last restore message of every window names the link that stands now.
  CTalvaneTX500SerialComms* pNow = ReregisterCommsObject();
  for (const auto& pWindow : windows) {
    if (!pWindow->m_restoredLinks.empty() && c.stage == EStage::Failure) {
      EXPECT_EQ(pWindow->m_restoredLinks.back(), pNow);
    }
  }
  if (c.nUsersAfter > 0) {
    EXPECT_NE(pNow, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, BroadcastReentryTest,
    ::testing::Values(
        CReentryCase{"ReleasesTheNextWindow", 3, {0, 1, 2}, 0, EStage::Failure, {1}, {}, false, {1, 0, 1}, {1, 0, 1}, 2},
        CReentryCase{"ReleasesAWindowAlreadyTold", 3, {0, 1, 2}, 2, EStage::Failure, {0}, {}, false, {1, 1, 1},
                     {0, 1, 1}, 2},
        CReentryCase{"ReleasesOneOfTwoEntriesOfAWindow", 3, {0, 1, 1, 2}, 0, EStage::Failure, {1}, {}, false,
                     {1, 1, 1}, {1, 1, 1}, 3},
        // The last release deletes the link and frees the list's nodes while the walk runs.
        CReentryCase{"ReleasesEveryRegistrationItsOwnToo", 3, {0, 1, 2, 1}, 0, EStage::Failure, {1, 2, 0, 1}, {},
                     false, {1, 0, 0}, {0, 0, 0}, 0},
        CReentryCase{"DestroysItsOwnWindow", 2, {0, 1}, 0, EStage::Failure, {}, {0}, false, {1, 1}, {0, 1}, 2},
        CReentryCase{"ReleasesTheOthersAndDestroysItsOwnWindow", 3, {0, 1, 2}, 0, EStage::Failure, {1, 2}, {0},
                     false, {1, 0, 0}, {0, 0, 0}, 1},
        CReentryCase{"DestroysTheNextWindowAndReleasesItself", 3, {0, 1, 2}, 0, EStage::Failure, {0}, {1}, false,
                     {1, 0, 1}, {0, 0, 1}, 2},
        CReentryCase{"BroadcastsAgainFromItsHandler", 3, {0, 1, 2}, 0, EStage::Failure, {}, {}, true, {2, 2, 2},
                     {2, 2, 2}, 3},
        CReentryCase{"ReleasesTheOthersOnRestore", 3, {0, 1, 2}, 0, EStage::Restore, {1, 2}, {}, false, {1, 1, 1},
                     {1, 0, 0}, 1},
        CReentryCase{"ReleasesEverythingAndDestroysItselfOnRestore", 2, {0, 1, 0}, 0, EStage::Restore, {0, 1, 0}, {0},
                     false, {2, 1}, {1, 0}, 0}),
    [](const auto& tpi) { return std::string(tpi.param.pszName); });

}  // namespace
