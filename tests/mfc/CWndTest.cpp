// CWnd: creation through PreCreateWindow, whose changes are what the window then reports;
// destruction by DestroyWindow or the destructor; message maps chained to the base's map.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "TestWindows.h"
#include "platform/mfc/CWnd.h"
#include "platform/mfc/ModuleState.h"

namespace {

constexpr const char* kOtherClass = "TrevoraTest_OtherClass";

// Registers the class once and finds it on later calls, so a test can ask for it without depending
// on which tests ran before.
void EnsureOtherClass() {
  // Fields that are not set stay zero; the name alone is enough for RegisterClass in these tests.
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, kOtherClass, &wc)) {
    wc.lpszClassName = kOtherClass;
    RegisterClass(&wc);
  }
}

// A window whose PreCreateWindow rewrites what CreateEx was given, as a host's window does.
class CRewritingWnd : public CRecordingWnd {
 public:
  // Does not call the base version, so it keeps the call count itself. The parent, the menu and
  // the creation parameter stay as CreateEx passed them.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    ++m_nPreCreateCalls;
    // The class name may be null, and a std::string must not be built from a null pointer, so null
    // is recorded as empty text.
    m_strClassAsked = cs.lpszClass != nullptr ? cs.lpszClass : "";
    cs.x = 11;
    cs.y = 22;
    cs.cx = 300;
    cs.cy = 200;
    cs.style = static_cast<LONG>(WS_POPUP | WS_CAPTION);
    cs.dwExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    // The structure gets pointers into this object's own strings, which therefore have to stay
    // unchanged until CreateEx has made the window.
    cs.lpszClass = m_strClassSet.c_str();
    cs.lpszName = m_strTitle.c_str();
    cs.hInstance = AfxGetInstanceHandle();
    return TRUE;
  }
  std::string m_strClassAsked;
  // Can be changed before CreateEx is called, which lets a test steer the rewriting to a class
  // that was never registered.
  std::string m_strClassSet = kOtherClass;
  std::string m_strTitle = "Trevora control window";
};

// Returning FALSE stops the creation. The count is kept here because the base version is not
// called.
class CRefusingWnd : public CRecordingWnd {
 public:
  BOOL PreCreateWindow(CREATESTRUCT&) override {
    ++m_nPreCreateCalls;
    return FALSE;
  }
};

// Replaces the parent and leaves the rest, so a test can give CreateEx a valid parent and have it
// swapped for another one.
class CParentChangingWnd : public CRecordingWnd {
 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    cs.hwndParent = m_hParentSet;
    return TRUE;
  }
  HWND m_hParentSet = nullptr;
};

// Deletes itself when its window goes, as modeless windows of the platform do.
class CSelfDeletingWnd : public CRecordingWnd {
 public:
  // The flag belongs to the test and must outlive the object, because the destructor writes to it.
  explicit CSelfDeletingWnd(bool* pbDeleted) : m_pbDeleted(pbDeleted) {}
  ~CSelfDeletingWnd() override { *m_pbDeleted = true; }
  // Works only for an object made with new, and nothing may touch the object after this call,
  // neither its members nor the caller's pointer.
  void PostNcDestroy() override { delete this; }
  bool* m_pbDeleted;
};

// --- creation --------------------------------------------------------------------------------

TEST(CWndCreateTest, AnUnregisteredClassFailsAndLeavesNoWindow) {
  CRecordingWnd window;
  // The failure has to leave the object as if it had never been used: no handle, and no WM_CREATE
  // seen.
  EXPECT_FALSE(window.CreateEx(0, "TrevoraTest_NeverRegistered", "x", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(window.m_hWnd, nullptr);
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  EXPECT_EQ(window.m_nPreCreateCalls, 1) << "PreCreateWindow may still pick a registered class";
  EXPECT_FALSE(window.m_bCreateSeen);
}

// A null class name, given to CreateEx or left by PreCreateWindow, takes the platform's default
// class; the window is a full one that answers its messages.
struct CNullClassCase {
  const char* pszName;
  bool bPreCreateClears;  // CreateEx is given a class that PreCreateWindow sets to null
};

void PrintTo(const CNullClassCase& c, std::ostream* os) { *os << c.pszName; }

class CClassClearingWnd : public CRecordingWnd {
 public:
  // The class is cleared before the base version runs, so the base sees the null too and its
  // result decides whether creation goes on.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    cs.lpszClass = nullptr;
    return CRecordingWnd::PreCreateWindow(cs);
  }
};

class CWndNullClassTest : public ::testing::TestWithParam<CNullClassCase> {};

// Both routes to a null class have to end in the same state, so they share the checks below. They
// differ only in the object and in the class given to CreateEx.
TEST_P(CWndNullClassTest, TakesTheDefaultClassAndMakesAWorkingWindow) {
  EnsureTestWindowClass();
  // Held through the base type because the two branches create different classes; the window is
  // used only through what they have in common.
  std::unique_ptr<CRecordingWnd> pWindow;
  BOOL bCreated = FALSE;
  if (GetParam().bPreCreateClears) {
    pWindow = std::make_unique<CClassClearingWnd>();
    bCreated = pWindow->CreateEx(0, kTestWindowClass, "nameless", WS_CAPTION, 1, 2, 3, 4, nullptr, nullptr);
  } else {
    pWindow = std::make_unique<CRecordingWnd>();
    bCreated = pWindow->CreateEx(0, nullptr, "nameless", WS_CAPTION, 1, 2, 3, 4, nullptr, nullptr);
  }
  ASSERT_TRUE(bCreated);
  ASSERT_TRUE(IsWindow(pWindow->m_hWnd));
  char szClass[64] = {};
  EXPECT_GT(GetClassName(pWindow->m_hWnd, szClass, sizeof szClass), 0);
  EXPECT_STREQ(szClass, kAfxDefaultWindowClass);
  EXPECT_STREQ(AfxDefaultWindowClass(), kAfxDefaultWindowClass);
  // With a null output pointer the call only asks whether the class exists, which shows that the
  // default class was registered along the way.
  EXPECT_TRUE(GetClassInfo(nullptr, kAfxDefaultWindowClass, nullptr));
  char szTitle[64] = {};
  GetWindowText(pWindow->m_hWnd, szTitle, sizeof szTitle);
  EXPECT_STREQ(szTitle, "nameless");
  EXPECT_TRUE(pWindow->m_bCreateSeen);
  // The handler for WM_TEST_ANSWER returns lParam + 1, so 6 gives 7. DefWindowProc would give 0,
  // which makes this proof that the message map is reached.
  EXPECT_EQ(SendMessage(pWindow->m_hWnd, WM_TEST_ANSWER, 0, 6), 7);
  EXPECT_TRUE(pWindow->DestroyWindow());
}

INSTANTIATE_TEST_SUITE_P(Callers, CWndNullClassTest,
                         ::testing::Values(CNullClassCase{"GivenToCreateEx", false},
                                           CNullClassCase{"LeftByPreCreateWindow", true}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

// Every value given to CreateEx differs from the one PreCreateWindow sets, so a report taken from
// the wrong source cannot pass. The extended style, for instance, must lose WS_EX_ACCEPTFILES.
TEST(CWndCreateTest, WhatPreCreateWindowChangesIsWhatTheWindowReports) {
  EnsureTestWindowClass();
  EnsureOtherClass();
  CRewritingWnd window;
  ASSERT_TRUE(
      window.CreateEx(WS_EX_ACCEPTFILES, kTestWindowClass, "asked title", WS_CHILD, 1, 2, 3, 4, nullptr, nullptr));
  // Kept in a local because the checks below go through the handle, asking the system functions
  // and not the object.
  const HWND hWnd = window.m_hWnd;
  ASSERT_TRUE(IsWindow(hWnd));
  EXPECT_EQ(window.m_strClassAsked, kTestWindowClass) << "PreCreateWindow sees what CreateEx was given";

  // The strings PreCreateWindow pointed at may go: the window keeps its own copies.
  window.m_strTitle.assign(window.m_strTitle.size(), '#');
  // The strings are overwritten at the same length, so a window that had kept the pointers would
  // now report '#' characters.
  window.m_strClassSet.assign(window.m_strClassSet.size(), '#');

  RECT rect{};
  ASSERT_TRUE(GetWindowRect(hWnd, &rect));
  EXPECT_EQ(rect.left, 11);
  EXPECT_EQ(rect.top, 22);
  // The rectangle holds edges, not sizes: 11 + 300 = 311 on the right and 22 + 200 = 222 at the
  // bottom.
  EXPECT_EQ(rect.right, 311);
  EXPECT_EQ(rect.bottom, 222);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hWnd, GWL_STYLE)), WS_POPUP | WS_CAPTION);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(hWnd, GWL_EXSTYLE)), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  char szText[64] = "";
  EXPECT_EQ(GetClassName(hWnd, szText, sizeof szText), static_cast<int>(std::string(kOtherClass).size()));
  EXPECT_STREQ(szText, kOtherClass);
  EXPECT_EQ(GetWindowText(hWnd, szText, sizeof szText), 22);
  EXPECT_STREQ(szText, "Trevora control window");
  // A buffer of 8 takes 7 characters and the terminator, and the return value counts the
  // characters copied, not the full 22 of the title.
  EXPECT_EQ(GetWindowText(hWnd, szText, 8), 7) << "cut to the buffer, and terminated";
  EXPECT_STREQ(szText, "Trevora");
  EXPECT_EQ(GetWindowInstance(hWnd), AfxGetInstanceHandle());
  EXPECT_FALSE(IsWindowVisible(hWnd));

  ASSERT_TRUE(window.m_bCreateSeen) << "WM_CREATE reaches the window";
  // The structure seen with WM_CREATE carries the rewritten values: a width of 300 and not the 3
  // that was asked for.
  EXPECT_EQ(window.m_createSeen.cx, 300);
  EXPECT_EQ(window.m_createSeen.style, static_cast<LONG>(WS_POPUP | WS_CAPTION));
}

// The counterpart to the rewriting test. A negative position is kept as it is, so the right edge
// is -5 + 40 = 35 and the bottom 7 + 30 = 37.
TEST(CWndCreateTest, TheWindowReportsWhatCreateExWasGivenWhenNothingChangesIt) {
  EnsureTestWindowClass();
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateEx(WS_EX_ACCEPTFILES, kTestWindowClass, nullptr, WS_VISIBLE | WS_CAPTION, -5, 7, 40, 30,
                              nullptr, nullptr));
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window.m_hWnd, &rect));
  EXPECT_EQ(rect.left, -5);
  EXPECT_EQ(rect.top, 7);
  EXPECT_EQ(rect.right, 35);
  EXPECT_EQ(rect.bottom, 37);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(window.m_hWnd, GWL_STYLE)), WS_VISIBLE | WS_CAPTION);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(window.m_hWnd, GWL_EXSTYLE)), WS_EX_ACCEPTFILES);
  EXPECT_EQ(GetWindowLong(window.m_hWnd, 0), 0);
  EXPECT_TRUE(IsWindowVisible(window.m_hWnd));
  // Filled beforehand, so the empty text found afterwards must have been written by GetWindowText,
  // even though it returns 0.
  char szText[16] = "unchanged";
  EXPECT_EQ(GetWindowText(window.m_hWnd, szText, sizeof szText), 0);
  EXPECT_STREQ(szText, "") << "no title is an empty title";
  EXPECT_EQ(GetWindowInstance(window.m_hWnd), nullptr);
  EXPECT_FALSE(GetWindowRect(window.m_hWnd, nullptr));
}

TEST(CWndCreateTest, PreCreateWindowCanRefuseOrPickAnUnregisteredClass) {
  CRefusingWnd refusing;
  EnsureTestWindowClass();
  EXPECT_FALSE(refusing.CreateEx(0, kTestWindowClass, "x", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(refusing.m_hWnd, nullptr);
  EXPECT_EQ(refusing.m_nPreCreateCalls, 1);
  EXPECT_EQ(refusing.m_nPostNcDestroyCalls, 1) << "a refused creation still ends with PostNcDestroy";

  CRewritingWnd rewriting;
  // CreateEx is given a registered class and PreCreateWindow swaps in an unregistered one. The
  // creation fails, so the class is looked up after PreCreateWindow has run.
  rewriting.m_strClassSet = "TrevoraTest_NeverRegistered";
  EXPECT_FALSE(rewriting.CreateEx(0, kTestWindowClass, "x", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(rewriting.m_hWnd, nullptr);
}

// The refused second creation must leave the first window alive and attached; losing its handle
// would leave a window that nobody destroys through the object.
TEST(CWndCreateTest, AnObjectWithAWindowCannotCreateASecond) {
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateTestWindow());
  const HWND hFirst = window.m_hWnd;
  EXPECT_FALSE(window.CreateTestWindow());
  EXPECT_EQ(window.m_hWnd, hFirst);
  EXPECT_TRUE(IsWindow(hFirst));
}

TEST(CWndCreateTest, TheParentMustBeAWindow) {
  CRecordingWnd parent;
  ASSERT_TRUE(parent.CreateTestWindow());
  CRecordingWnd child;
  EXPECT_TRUE(child.CreateTestWindow(parent.m_hWnd));

  CRecordingWnd gone;
  ASSERT_TRUE(gone.CreateTestWindow());
  // The handle belonged to a real window and is stale after the next line, which is a stronger
  // test than an invented value.
  const HWND hGone = gone.m_hWnd;
  gone.DestroyWindow();
  CRecordingWnd orphan;
  EXPECT_FALSE(orphan.CreateTestWindow(hGone));
  EXPECT_EQ(orphan.m_hWnd, nullptr);

  CParentChangingWnd changed;
  // A living parent is passed to CreateEx and the stale one is put in its place, so a check made
  // before PreCreateWindow would wrongly let this through.
  changed.m_hParentSet = hGone;
  EXPECT_FALSE(changed.CreateEx(0, kTestWindowClass, "x", 0, 0, 0, 1, 1, parent.m_hWnd, nullptr))
      << "the parent that PreCreateWindow chose is the one checked";
  EXPECT_EQ(changed.m_hWnd, nullptr);
}

// --- destruction -----------------------------------------------------------------------------

TEST(CWndDestroyTest, DestroyWindowSendsWmDestroyRemovesTheWindowAndEndsWithPostNcDestroy) {
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateTestWindow());
  const HWND hWnd = window.m_hWnd;
  // Messages from the creation are dropped, so the count of 1 below covers the destruction alone.
  window.m_received.clear();
  EXPECT_TRUE(window.DestroyWindow());
  ASSERT_EQ(window.m_received.size(), 1U);
  EXPECT_EQ(window.m_received[0].nMessage, WM_DESTROY);
  EXPECT_EQ(window.m_nPostNcDestroyCalls, 1);
  EXPECT_EQ(window.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(hWnd));
  EXPECT_FALSE(window.DestroyWindow()) << "nothing left to destroy";
  // The refused second call must not run PostNcDestroy again; an object that deletes itself there
  // would otherwise be deleted twice.
  EXPECT_EQ(window.m_nPostNcDestroyCalls, 1);
  EXPECT_TRUE(window.CreateTestWindow()) << "the object may have a new window";
  // The new window gets a different handle, so an old copy of hWnd cannot reach it by accident.
  EXPECT_NE(window.m_hWnd, hWnd);
}

TEST(CWndDestroyTest, DestroyingByHandleRunsTheObjectsDestroyWindow) {
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateTestWindow());
  const HWND hWnd = window.m_hWnd;
  // This is the free function, which knows only the handle. The cleared m_hWnd and the
  // PostNcDestroy count show that the object took part in it.
  EXPECT_TRUE(DestroyWindow(hWnd));
  EXPECT_EQ(window.m_hWnd, nullptr);
  EXPECT_EQ(window.m_nPostNcDestroyCalls, 1);
  EXPECT_FALSE(IsWindow(hWnd));
}

TEST(CWndDestroyTest, TheDestructorRemovesTheWindow) {
  // Declared outside the inner block so that the handle can still be tried after the object is
  // gone.
  HWND hWnd = nullptr;
  {
    CDerivedRecordingWnd window;
    ASSERT_TRUE(window.CreateTestWindow());
    hWnd = window.m_hWnd;
    ASSERT_EQ(CWnd::FromHandle(hWnd), &window);
  }
  EXPECT_FALSE(IsWindow(hWnd));
  EXPECT_EQ(CWnd::FromHandle(hWnd), nullptr);
  // A living window would answer 1 + 1 = 2 here, so 0 shows that the stale handle leads to no
  // handler.
  EXPECT_EQ(SendMessage(hWnd, WM_TEST_ANSWER, 0, 1), 0) << "no call into the destroyed object";
  EXPECT_FALSE(PostMessage(hWnd, WM_TEST_ANSWER, 0, 1));
}

TEST(CWndDestroyTest, AWindowMayDeleteItsObjectInPostNcDestroy) {
  bool bDeleted = false;
  // No smart pointer owns the object, since it deletes itself in PostNcDestroy and a second owner
  // would delete it again.
  auto* pWindow = new CSelfDeletingWnd(&bDeleted);
  ASSERT_TRUE(pWindow->CreateTestWindow());
  const HWND hWnd = pWindow->m_hWnd;
  EXPECT_TRUE(DestroyWindow(hWnd));
  // From here on pWindow dangles; the checks use only the flag and the handle, which were kept
  // outside the object.
  EXPECT_TRUE(bDeleted);
  EXPECT_FALSE(IsWindow(hWnd));
}

// --- message maps ----------------------------------------------------------------------------

struct MapCase {
  const char* pszName;
  bool bDerived;
  // A function and not a value, so that variables such as g_nTestPingMessage are read when the
  // test runs and not when the table is built.
  UINT (*message)();
  WPARAM wParam;
  LPARAM lParam;
  LRESULT nExpected;
};

// Cases print as their names in test output.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.pszName; }

class MessageMapTest : public ::testing::TestWithParam<MapCase> {};

// Each message is sent by handle, through the object, directly to WindowProc and at last through
// the queue. The four ways must agree, whichever map in the chain answers.
TEST_P(MessageMapTest, AnswersWithTheHandlerFoundFirstInTheChainElseDefWindowProc) {
  const MapCase& c = GetParam();
  CRecordingWnd base;
  CDerivedRecordingWnd derived;
  // Both objects exist but only the chosen one gets a window. Calls go through the base type, so
  // the derived map has to be found by virtual dispatch.
  CRecordingWnd& window = c.bDerived ? derived : base;
  ASSERT_TRUE(window.CreateTestWindow());
  const UINT nMessage = c.message();
  EXPECT_EQ(SendMessage(window.m_hWnd, nMessage, c.wParam, c.lParam), c.nExpected);
  EXPECT_EQ(window.SendMessage(nMessage, c.wParam, c.lParam), c.nExpected);
  EXPECT_EQ(window.WindowProc(nMessage, c.wParam, c.lParam), c.nExpected);

  MSG msg{};
  // Empties the queue first, so that the message fetched below can only be the one posted here and
  // not a leftover.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  ASSERT_TRUE(window.PostMessage(nMessage, c.wParam, c.lParam));
  ASSERT_TRUE(PeekMessage(&msg, window.m_hWnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessage(&msg), c.nExpected) << "a posted message reaches the same handler";
}

// Expected values tell which handler ran. WM_TEST_ANSWER gives lParam + 1 (41 gives 42) and the
// ping message gives wParam * 10 (3 gives 30). WM_TEST_OVERRIDDEN gives 20 from the base map and
// 21 from the derived one. A message without an entry ends in DefWindowProc with 0, as does the
// derived class's own message when sent to the base.
INSTANTIATE_TEST_SUITE_P(
    Handlers, MessageMapTest,
    ::testing::Values(MapCase{"OnMessage", false, [] { return WM_TEST_ANSWER; }, 0, 41, 42},
                      MapCase{"OnRegisteredMessage", false, [] { return g_nTestPingMessage; }, 3, 0, 30},
                      MapCase{"NoHandler", false, [] { return WM_TEST_UNHANDLED; }, 1, 1, 0},
                      MapCase{"DerivedOnlyMessageInBase", false, [] { return g_nTestDerivedMessage; }, 0, 0, 0},
                      MapCase{"BaseOnMessageThroughTheChain", true, [] { return WM_TEST_ANSWER; }, 0, 99, 100},
                      MapCase{"BaseRegisteredThroughTheChain", true, [] { return g_nTestPingMessage; }, 7, 0, 70},
                      MapCase{"DerivedRegistered", true, [] { return g_nTestDerivedMessage; }, 0, 0, 77},
                      MapCase{"DerivedOverridesBase", true, [] { return WM_TEST_OVERRIDDEN; }, 0, 0, 21},
                      MapCase{"BaseOwnEntry", false, [] { return WM_TEST_OVERRIDDEN; }, 0, 0, 20},
                      MapCase{"NoHandlerInTheChain", true, [] { return WM_TEST_UNHANDLED; }, 0, 0, 0},
                      MapCase{"MessageZero", true, [] { return WM_NULL; }, 0, 0, 0}),
    [](const ::testing::TestParamInfo<MapCase>& testInfo) { return std::string(testInfo.param.pszName); });

// A plain CWnd has none of the test handlers: with these arguments they would return 2 and 10, so
// the two zeros show that nothing answered.
TEST(PlainCWndTest, HandlesNothing) {
  EnsureTestWindowClass();
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, kTestWindowClass, "plain", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(window.SendMessage(WM_TEST_ANSWER, 1, 1), 0);
  EXPECT_EQ(window.SendMessage(g_nTestPingMessage, 1, 1), 0);
}

// The object never gets a window here, so this also covers calls made without one: they return
// quietly with FALSE or 0.
TEST(CWndTest, TheRuntimeClassIsCWnd) {
  CRecordingWnd window;
  EXPECT_TRUE(window.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(window.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  EXPECT_FALSE(window.PostMessage(WM_TEST_ANSWER)) << "no window, nowhere to post";
  EXPECT_EQ(window.SendMessage(WM_TEST_ANSWER, 0, 1), 0);
}

}  // namespace
