// The registry of windows that share the link: registration order and duplicates, the failure
// broadcast with its refusals, the restore broadcast, and the rebuild.

#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

// Gives each test its own registry file and an empty link registry afterwards. TearDown runs once
// the test body's local windows have gone out of scope but before the members below are destroyed,
// so a leftover link is still released with TREVORA_REGISTRY set.
class LinkRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetLinkRegistry(); }

  // Must stay declared before m_registry, whose initialiser reads the folder's path.
  ScopedTempDir m_folder;
  ScopedEnv m_registry{"TREVORA_REGISTRY", (m_folder.GetPath() + "/registry.toml").c_str()};
};

TEST_F(LinkRegistryTest, FirstRegistrationCreatesTheLinkAndEveryLaterOneSharesIt) {
  CTestHostWindow first;
  CTestHostWindow second;
  CTalvaneTX500SerialComms* pLink = GetSerialComms(first.m_hWnd);
  ASSERT_NE(pLink, nullptr);
  EXPECT_EQ(GetSerialComms(second.m_hWnd), pLink);
  EXPECT_EQ(g_nCommsUsers, 2);
  EXPECT_EQ(ReregisterCommsObject(), pLink);
  EXPECT_EQ(pLink->GetCommsStatus(), 0);
}

TEST_F(LinkRegistryTest, AHandleThatIsNotAWindowRegistersNothing) {
  CTestHostWindow window;
  // Copied before the window is destroyed, so the first check uses a handle that is not null yet
  // names no window.
  const HWND hGone = window.m_hWnd;
  window.DestroyWindow();
  EXPECT_EQ(GetSerialComms(hGone), nullptr);
  EXPECT_EQ(GetSerialComms(nullptr), nullptr);
  EXPECT_EQ(g_nCommsUsers, 0);
  EXPECT_EQ(ReregisterCommsObject(), nullptr);
}

TEST_F(LinkRegistryTest, TheSameWindowTwiceCountsTwiceHearsTwiceAndNeedsTwoReleases) {
  CTestHostWindow window;
  CTalvaneTX500SerialComms* pLink = GetSerialComms(window.m_hWnd);
  GetSerialComms(window.m_hWnd);
  EXPECT_EQ(g_CommsWindows.GetCount(), 2);
  EXPECT_EQ(g_nCommsUsers, 2);

  // The default answer is 1, so both entries agree and the rebuild goes ahead; the window then
  // hears the restore once per entry, with the same new link each time.
  NotifySerialCommsError();
  EXPECT_EQ(window.m_nFailureMessages, 2);
  ASSERT_EQ(window.m_restoredLinks.size(), 2U);
  EXPECT_NE(window.m_restoredLinks[0], nullptr);
  EXPECT_EQ(window.m_restoredLinks[0], ReregisterCommsObject());
  (void)pLink;  // deleted by the rebuild: only its value was compared

  // The result says whether an entry was removed, not how many remain: 1, 1, then 0. The link
  // outlives the first release and goes with the second.
  EXPECT_EQ(ReleaseSerialComms(window.m_hWnd), 1);
  EXPECT_NE(ReregisterCommsObject(), nullptr);
  EXPECT_EQ(ReleaseSerialComms(window.m_hWnd), 1);
  EXPECT_EQ(ReregisterCommsObject(), nullptr);
  EXPECT_EQ(ReleaseSerialComms(window.m_hWnd), 0);
}

TEST_F(LinkRegistryTest, ReleasingAWindowThatIsNotRegisteredChangesNothing) {
  CTestHostWindow registered;
  CTestHostWindow other;
  CTalvaneTX500SerialComms* pLink = GetSerialComms(registered.m_hWnd);
  EXPECT_EQ(ReleaseSerialComms(other.m_hWnd), 0);
  EXPECT_EQ(g_nCommsUsers, 1);
  EXPECT_EQ(ReregisterCommsObject(), pLink);
}

TEST_F(LinkRegistryTest, ReleaseRemovesTheOldestEntryOfTheWindow) {
  CTestHostWindow a;
  CTestHostWindow b;
  GetSerialComms(a.m_hWnd);
  GetSerialComms(b.m_hWnd);
  GetSerialComms(a.m_hWnd);
  ReleaseSerialComms(a.m_hWnd);
  // The list was a, b, a. Removing the oldest leaves b, a, while removing the newest would leave
  // a, b. GetNext advances the position, so null after two reads proves there is no third entry.
  POSITION position = g_CommsWindows.GetHeadPosition();
  EXPECT_EQ(g_CommsWindows.GetNext(position), b.m_hWnd);
  EXPECT_EQ(g_CommsWindows.GetNext(position), a.m_hWnd);
  EXPECT_EQ(position, nullptr);
}

// One window is made per answer, registered in that order; bRebuilt is the outcome expected of
// them together.
struct CRefusalCase {
  const char* pszName;
  std::vector<LRESULT> answers;
  bool bRebuilt;
};

// Cases show as their names in test output.
void PrintTo(const CRefusalCase& c, std::ostream* os) { *os << c.pszName; }

class FailureBroadcastTest : public LinkRegistryTest, public ::testing::WithParamInterface<CRefusalCase> {};

TEST_P(FailureBroadcastTest, AnyAnswerWithBitZeroClearRefusesTheRebuild) {
  const CRefusalCase& c = GetParam();
  // Held by pointer so that growth of the vector never moves a window already registered.
  std::vector<std::unique_ptr<CTestHostWindow>> windows;
  for (LRESULT nAnswer : c.answers) {
    windows.push_back(std::make_unique<CTestHostWindow>(nAnswer));
    GetSerialComms(windows.back()->m_hWnd);
  }
  CTalvaneTX500SerialComms* pBefore = ReregisterCommsObject();
  pBefore->SetTimeout(123);  // a mark that only the old link carries

  NotifySerialCommsError();

  for (const auto& pWindow : windows) {
    EXPECT_EQ(pWindow->m_nFailureMessages, 1) << "every window is asked, also after a refusal";
    EXPECT_EQ(pWindow->m_restoredLinks.size(), c.bRebuilt ? 1U : 0U);
  }
  EXPECT_EQ(g_nCommsUsers, static_cast<int>(c.answers.size()));
  // A new link may be allocated at the old one's address, so the time-out tells them apart:
  // kTalvaneTimeout after a rebuild, still 123 after a refusal. After a rebuild pBefore points to
  // a deleted link and must not be dereferenced.
  if (c.bRebuilt) {
    ASSERT_NE(ReregisterCommsObject(), nullptr);
    EXPECT_EQ(ReregisterCommsObject()->GetTimeout(), kTalvaneTimeout);
    EXPECT_EQ(windows.front()->m_restoredLinks.front(), ReregisterCommsObject());
  } else {
    EXPECT_EQ(ReregisterCommsObject(), pBefore);
    EXPECT_EQ(pBefore->GetTimeout(), 123U);
  }
}

// 3 (binary 11) agrees and 2 (binary 10) refuses, which separates a test of bit zero from a test
// for non-zero. The mixed cases put the refusal in the middle and at the end.
INSTANTIATE_TEST_SUITE_P(Answers, FailureBroadcastTest,
                         ::testing::Values(CRefusalCase{"OneAgrees", {1}, true}, CRefusalCase{"ThreeAgrees", {3}, true},
                                           CRefusalCase{"TwoRefuses", {2}, false},
                                           CRefusalCase{"ZeroRefuses", {0}, false},
                                           CRefusalCase{"AllAgree", {1, 3, 1}, true},
                                           CRefusalCase{"MiddleRefuses", {1, 0, 1}, false},
                                           CRefusalCase{"LastRefuses", {1, 1, 2}, false}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

// With nobody registered there is nobody to refuse. The new link has no user, so TearDown has to
// register a temporary window and release it to delete the link.
TEST_F(LinkRegistryTest, WithNoWindowTheLinkIsRebuiltAtOnce) {
  NotifySerialCommsError();
  CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
  ASSERT_NE(pLink, nullptr);
  EXPECT_EQ(g_nCommsUsers, 0);
  EXPECT_EQ(pLink->GetCommsStatus(), 0);
}

TEST_F(LinkRegistryTest, AWindowMayReleaseItselfWhileItAnswers) {
  CTestHostWindow leaving(1);
  CTestHostWindow staying(1);
  // The handler releases the window before returning its answer, so the head entry disappears
  // while the broadcast is under way. The window behind it must still be asked and told of the
  // restore.
  leaving.m_bReleaseOnFailure = true;
  GetSerialComms(leaving.m_hWnd);
  GetSerialComms(staying.m_hWnd);
  NotifySerialCommsError();
  EXPECT_EQ(staying.m_nFailureMessages, 1);
  EXPECT_EQ(staying.m_restoredLinks.size(), 1U);
  EXPECT_TRUE(leaving.m_restoredLinks.empty());
  EXPECT_EQ(g_nCommsUsers, 1);
}

TEST_F(LinkRegistryTest, DeleteCommsObjectsWithNoLinkMakesOneThatTheFirstRegistrationTakesOver) {
  DeleteCommsObjects();
  CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
  ASSERT_NE(pLink, nullptr);
  EXPECT_EQ(g_nCommsUsers, 0);
  CTestHostWindow window;
  EXPECT_EQ(GetSerialComms(window.m_hWnd), pLink);
  // The link made without a user is now owned through this one registration, so a single release
  // deletes it.
  ReleaseSerialComms(window.m_hWnd);
  EXPECT_EQ(ReregisterCommsObject(), nullptr);
}

TEST_F(LinkRegistryTest, DeleteCommsObjectsReplacesTheLinkSilently) {
  CTestHostWindow window;
  GetSerialComms(window.m_hWnd);
  // A non-default value marks the old link; finding the default again shows that it was replaced.
  ReregisterCommsObject()->SetTimeout(77);
  DeleteCommsObjects();
  ASSERT_NE(ReregisterCommsObject(), nullptr);
  EXPECT_EQ(ReregisterCommsObject()->GetTimeout(), kTalvaneTimeout);
  EXPECT_EQ(window.m_nFailureMessages, 0);
  EXPECT_TRUE(window.m_restoredLinks.empty());
  EXPECT_EQ(g_nCommsUsers, 1);
}

TEST_F(LinkRegistryTest, IsValidCommsObjectComparesWithTheCurrentLinkOnly) {
  // No link exists yet, so null equals the current pointer and counts as valid; once a link
  // exists, null does not.
  EXPECT_EQ(IsValidCommsObject(nullptr), 1);
  CTestHostWindow window;
  CTalvaneTX500SerialComms* pLink = GetSerialComms(window.m_hWnd);
  EXPECT_EQ(IsValidCommsObject(pLink), 1);
  EXPECT_EQ(IsValidCommsObject(nullptr), 0);
  // This address belongs to a window, not a link, so the check may only compare the pointer and
  // not read through it.
  EXPECT_EQ(IsValidCommsObject(reinterpret_cast<CTalvaneTX500SerialComms*>(&window)), 0);
}

TEST_F(LinkRegistryTest, TheMessagesAreRegisteredByTheirNames) {
  EXPECT_EQ(g_uCommsFailureMessage, RegisterWindowMessageA("Ostrelin_TalvaneTX500CommsFailureMessage"));
  EXPECT_EQ(g_uCommsRestoreMessage, RegisterWindowMessageA("Ostrelin_TalvaneTX500CommsRestoreMessage"));
  EXPECT_NE(g_uCommsFailureMessage, g_uCommsRestoreMessage);
  // RegisterWindowMessage gives the same number for the same name, from 0xC000 up, and 0 on
  // failure, so this also catches a failed registration.
  EXPECT_GE(g_uCommsFailureMessage, 0xC000U);
}

}  // namespace
