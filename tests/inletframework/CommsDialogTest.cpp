// The communications dialogs: the base is for derived dialogs only, and the dummy dialog is one
// that a device without settings hands to the host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <type_traits>

#include "inletframework/CDummyCommsDialog.h"

namespace {

class CSettingsDialog : public CBaseCommsDialog {
 public:
  int Reserved() const { return m_nReserved; }
};

static_assert(!std::is_default_constructible_v<CBaseCommsDialog>, "only derived dialogs make one");
static_assert(std::is_default_constructible_v<CDummyCommsDialog>);
static_assert(std::has_virtual_destructor_v<CBaseCommsDialog>);
static_assert(std::is_base_of_v<CDialog, CBaseCommsDialog> && std::is_base_of_v<CBaseCommsDialog, CDummyCommsDialog>);

TEST(CommsDialogTest, ADerivedDialogStartsWithItsMemberAtZeroAndNoWindow) {
  CSettingsDialog dialog;
  EXPECT_EQ(dialog.Reserved(), 0);
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
  CDummyCommsDialog dummy;
  EXPECT_TRUE(dummy.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_EQ(dummy.GetSafeHwnd(), nullptr);
}

// On a thread of its own, with messages already waiting in that thread's queue: DoModal must
// answer at once (bounded here, so a modal loop that waits for good ends the test program with
// a message instead of hanging the suite), leave no window and take none of those messages.
TEST(CommsDialogTest, TheDummyDialogsDoModalAnswersCancelAtOnceAndTouchesNoMessage) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  INT_PTR nFirst = 0;
  INT_PTR nSecond = 0;
  bool bWindowLeft = true;
  int nQueuedBefore = -1;
  int nQueuedAfter = -1;
  std::thread thread([&] {
    PostThreadMessage(GetCurrentThreadId(), WM_APP, 1, 0);
    PostQuitMessage(0);  // a quit waiting too: a modal loop must not be what takes it
    nQueuedBefore = GetQueueLength();
    CDummyCommsDialog dialog;
    nFirst = dialog.DoModal();
    nSecond = dialog.DoModal();
    bWindowLeft = dialog.GetSafeHwnd() != nullptr;
    nQueuedAfter = GetQueueLength();
    finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "CDummyCommsDialog::DoModal did not return\n");
    std::abort();
  }
  thread.join();
  EXPECT_EQ(nFirst, IDCANCEL);
  EXPECT_EQ(nSecond, IDCANCEL) << "and again, the same";
  EXPECT_FALSE(bWindowLeft);
  EXPECT_EQ(nQueuedBefore, 2);
  EXPECT_EQ(nQueuedAfter, 2) << "the thread's messages stay for its own loop";
}

}  // namespace
