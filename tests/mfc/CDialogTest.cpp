// CDialog: DoModal runs the calling thread's messages until EndDialog and answers what EndDialog
// was given, whether it came from OnInitDialog or from a message; afterwards the dialog's window
// is gone and nothing of it is left in the queue.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "TestWindows.h"
#include "platform/mfc/CDialog.h"

namespace {

// Drives CDialog::DoModal on the test's own thread and checks its answer, the life of its window
// and what is left in the queue. DoModal holds the thread until the dialog ends, so whatever ends
// it has to be set up from OnInitDialog: CTestDialog notes the state of its window there and then
// runs the test's callback, which calls EndDialog, posts a message or asks for a quit. The queue
// belongs to the thread and is shared by the tests, so those that look into it drain it before the
// dialog runs.
void DrainQueue() {
  MSG msg{};
  // Messages are dropped, not dispatched, so no window acts on them. A leftover WM_QUIT goes too;
  // it would otherwise end the next test's modal loop with -1.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A dialog whose OnInitDialog does what the test asks of it.
class CTestDialog : public CDialog {
 public:
  // The callback is kept for the life of the dialog and runs again on a second DoModal, so
  // whatever it captures by reference must outlive the last run.
  explicit CTestDialog(std::function<void(CTestDialog&)> onInit, LPCTSTR lpszTemplate = nullptr)
      : CDialog(lpszTemplate), m_onInit(std::move(onInit)) {}

  BOOL OnInitDialog() override {
    ++m_nInitCalls;
    // Noted before the callback runs, so that an EndDialog in it cannot change what is recorded.
    // The handle needs a copy because m_hWnd is null again after DoModal, and the test still has
    // to ask IsWindow about the old window.
    m_hWndDuringModal = m_hWnd;
    m_bWindowDuringModal = IsWindow(m_hWnd) != FALSE;
    // Starts empty, so a call that writes nothing leaves an empty title and not stray bytes.
    char szTitle[64] = "";
    GetWindowText(m_hWnd, szTitle, sizeof szTitle);
    m_strTitleDuringModal = szTitle;
    m_onInit(*this);
    return TRUE;
  }
  void OnOK() override {
    ++m_nOkCalls;
    // The base class ends the dialog with IDOK; without this call the count would rise but the
    // modal loop would go on.
    CDialog::OnOK();
  }

  std::function<void(CTestDialog&)> m_onInit;
  int m_nInitCalls = 0;
  int m_nOkCalls = 0;
  HWND m_hWndDuringModal = nullptr;
  bool m_bWindowDuringModal = false;
  std::string m_strTitleDuringModal;
};

struct ModalCase {
  const char* pszName;
  // Must end the dialog or post something that will, or DoModal never returns and the test hangs.
  std::function<void(CTestDialog&)> onInit;
  INT_PTR nExpected;
};

// Cases print as their names in test output.
void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.pszName; }

// Draining first makes the expected queue length of 0 mean something; draining afterwards keeps
// the leftovers of a failed case away from the next test.
class DoModalTest : public ::testing::TestWithParam<ModalCase> {
 protected:
  void SetUp() override { DrainQueue(); }
  void TearDown() override { DrainQueue(); }
};

TEST_P(DoModalTest, AnswersWhatEndDialogWasGivenAndLeavesNothingBehind) {
  const ModalCase& c = GetParam();
  CTestDialog dialog(c.onInit);
  EXPECT_EQ(dialog.DoModal(), c.nExpected);
  EXPECT_EQ(dialog.m_nInitCalls, 1);
  EXPECT_TRUE(dialog.m_bWindowDuringModal) << "the dialog has its window while it runs";
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  // Asks about the handle saved in OnInitDialog: a null m_hWnd alone would not show that the
  // window itself was destroyed.
  EXPECT_FALSE(IsWindow(dialog.m_hWndDuringModal)) << "and none afterwards";
  EXPECT_EQ(GetQueueLength(), 0) << "nothing of the dialog is left in the thread's queue";
}

// 42 is no standard button id, so it shows that EndDialog's value comes back unchanged. With a
// notification code, wParam is 0x03000001: the command id is the low word, 1 (IDOK), and comparing
// the whole of wParam would miss it.
INSTANTIATE_TEST_SUITE_P(
    Endings, DoModalTest,
    ::testing::Values(ModalCase{"EndDialogInOnInitDialog", [](CTestDialog& d) { d.EndDialog(42); }, 42},
                      ModalCase{"EndDialogWithOkInOnInitDialog", [](CTestDialog& d) { d.EndDialog(IDOK); }, IDOK},
                      ModalCase{"PostedIdOk", [](CTestDialog& d) { d.PostMessage(WM_COMMAND, IDOK, 0); }, IDOK},
                      ModalCase{"PostedIdCancel", [](CTestDialog& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); },
                                IDCANCEL},
                      ModalCase{"PostedIdOkWithNotificationCode",
                                [](CTestDialog& d) { d.PostMessage(WM_COMMAND, (0x0300U << 16) | IDOK, 0); }, IDOK},
                      ModalCase{"OtherCommandsFirst",
                                [](CTestDialog& d) {
                                  // These two are queued ahead of IDOK, so the loop has to get
                                  // past both without ending.
                                  d.PostMessage(WM_COMMAND, 1000, 0);  // a command the dialog does not know
                                  d.PostMessage(WM_TEST_UNHANDLED, 0, 0);
                                  d.PostMessage(WM_COMMAND, IDOK, 0);
                                },
                                IDOK}),
    [](const ::testing::TestParamInfo<ModalCase>& testInfo) { return std::string(testInfo.param.pszName); });

TEST(CDialogTest, APostedIdOkGoesThroughOnOk) {
  DrainQueue();
  CTestDialog dialog([](CTestDialog& d) { d.PostMessage(WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The answer would be IDOK as well if the dialog ended itself directly; the count shows that the
  // overridable OnOK was called.
  EXPECT_EQ(dialog.m_nOkCalls, 1);
}

TEST(CDialogTest, MessagesForOtherWindowsOfTheThreadAreDispatchedMeanwhile) {
  DrainQueue();
  CRecordingWnd other;
  ASSERT_TRUE(other.CreateTestWindow());
  // Forgets what creating the window recorded, so the one message expected below is the one the
  // modal loop delivered.
  other.m_received.clear();
  CTestDialog dialog([&other](CTestDialog& d) {
    // Queued before the IDOK, so it comes up while the loop is still running.
    other.PostMessage(WM_TEST_ANSWER, 5, 6);
    d.PostMessage(WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(other.m_received.size(), 1U);
  EXPECT_EQ(other.m_received[0].nMessage, WM_TEST_ANSWER);
  EXPECT_EQ(other.m_received[0].wParam, 5U);
}

TEST(CDialogTest, AQuitEndsTheModalLoopAndStaysForTheOuterLoop) {
  DrainQueue();
  CTestDialog dialog([](CTestDialog&) { PostQuitMessage(3); });
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  MSG msg{};
  // The modal loop leaves on WM_QUIT but must not use it up, or the application's outer loop would
  // never see it. The exit code 3 travels in wParam.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3U);
  EXPECT_EQ(GetQueueLength(), 0);
}

TEST(CDialogTest, ADialogCanRunAgainAndTheTemplateNameIsItsTitle) {
  DrainQueue();
  int nRun = 0;
  // Answers 1 on the first run and 2 on the second, so a result kept from the earlier run would
  // show.
  CTestDialog dialog([&nRun](CTestDialog& d) { d.EndDialog(++nRun); }, "Comms settings");
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(dialog.m_strTitleDuringModal, "Comms settings");
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(dialog.m_nInitCalls, 2);
  EXPECT_EQ(GetQueueLength(), 0);
}

TEST(CDialogTest, ADialogWhoseWindowCannotBeCreatedAnswersMinusOne) {
  class CRefusingDialog : public CDialog {
   public:
    BOOL OnInitDialog() override {
      m_bInitialised = true;
      return TRUE;
    }
    // Refusing here stops the creation before there is a window, so DoModal has to answer -1
    // without reaching OnInitDialog.
    BOOL PreCreateWindow(CREATESTRUCT&) override { return FALSE; }
    bool m_bInitialised = false;
  };
  CRefusingDialog dialog;
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.m_bInitialised);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(CDialogTest, AnOwnedDialogRuns) {
  DrainQueue();
  CRecordingWnd owner;
  ASSERT_TRUE(owner.CreateTestWindow());
  class COwnedDialog : public CDialog {
   public:
    // The U makes the argument an exact match for a numeric template id; a plain 0 would convert
    // just as well to a null template name.
    explicit COwnedDialog(CWnd* pOwner) : CDialog(0U, pOwner) {}
    BOOL OnInitDialog() override {
      // Posted rather than ended on the spot, so the owned dialog really goes through its message
      // loop.
      PostMessage(WM_COMMAND, IDCANCEL, 0);
      return TRUE;
    }
  };
  COwnedDialog dialog(&owner);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(GetQueueLength(), 0);
}

TEST(CDialogTest, TheDialogClassIsRegisteredOnce) {
  CTestDialog dialog([](CTestDialog& d) { d.EndDialog(IDOK); });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, CDialog::kDialogClassName, &wc));
  EXPECT_STREQ(wc.lpszClassName, "#32770");
  // CTestDialog declares no runtime class of its own, so it answers as a CDialog, and through the
  // base chain as a CWnd.
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CWnd)));
}

}  // namespace
