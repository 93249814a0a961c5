// The process's window manager: handles that are never handed out again, window classes,
// registered messages, one queue per thread with PeekMessage's filters, and SendMessage.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TestWindows.h"
#include "platform/mfc/CWnd.h"
#include "platform/mfc/Clock.h"

namespace {

using namespace std::chrono_literals;

// Empties the calling thread's queue, so that a test starts from nothing whatever ran before.
void DrainQueue() {
  MSG msg{};
  // Posted messages are dropped without being dispatched, so no handler runs for them.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// --- handles ---------------------------------------------------------------------------------

TEST(WindowHandleTest, AHandleThatIsGoneIsNotAWindowAndIsNeverHandedOutAgain) {
  std::set<HWND> seen;
  std::vector<HWND> gone;
  std::vector<std::unique_ptr<CRecordingWnd>> alive;
  // Of the 2000 windows 667 stay alive, 667 are destroyed explicitly and 666 go through their
  // destructor, which leaves 1333 dead handles to check below.
  for (int i = 0; i < 2000; ++i) {
    auto pWnd = std::make_unique<CRecordingWnd>();
    ASSERT_TRUE(pWnd->CreateTestWindow());
    // Copied now because the handle is still needed after the window object has been destroyed or
    // moved away.
    const HWND hWnd = pWnd->m_hWnd;
    ASSERT_NE(hWnd, nullptr);
    // The set keeps dead handles as well as live ones, so reusing the number of a destroyed window
    // fails here too.
    ASSERT_TRUE(seen.insert(hWnd).second) << "handle " << hWnd << " handed out twice, at window " << i;
    ASSERT_TRUE(IsWindow(hWnd));
    if (i % 3 == 0) {
      alive.push_back(std::move(pWnd));  // some stay, so that live and dead handles mix
    } else if (i % 3 == 1) {
      ASSERT_TRUE(pWnd->DestroyWindow());
      gone.push_back(hWnd);
    } else {
      pWnd.reset();  // the destructor takes the window out
      gone.push_back(hWnd);
    }
  }
  for (const HWND hWnd : gone) {
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(CWnd::FromHandle(hWnd), nullptr);
    // A live window would answer 1 + 1 = 2, so 0 shows that no handler was reached.
    EXPECT_EQ(SendMessage(hWnd, WM_TEST_ANSWER, 0, 1), 0);
    EXPECT_FALSE(PostMessage(hWnd, WM_TEST_ANSWER, 0, 1));
    char szName[32] = "unchanged";
    EXPECT_EQ(GetClassName(hWnd, szName, sizeof szName), 0);
    EXPECT_FALSE(DestroyWindow(hWnd));
  }
  for (const auto& pWnd : alive) {
    EXPECT_TRUE(IsWindow(pWnd->m_hWnd));
    EXPECT_EQ(CWnd::FromHandle(pWnd->m_hWnd), pWnd.get());
  }
  EXPECT_FALSE(IsWindow(nullptr));
  DrainQueue();
}

TEST(WindowHandleTest, WindowsMadeOnManyThreadsAtOnceGetDistinctHandles) {
  constexpr int kThreads = 4;
  constexpr int kWindows = 250;
  // The outer vector has its full size before any thread starts and each thread appends only to
  // its own inner list, so no lock is needed.
  std::vector<std::vector<HWND>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&handles, t] {
      for (int i = 0; i < kWindows; ++i) {
        // The window dies at the end of each pass. Its number must still not return, neither on
        // this thread nor on another one.
        CRecordingWnd window;
        if (window.CreateTestWindow()) {
          handles[static_cast<size_t>(t)].push_back(window.m_hWnd);
        }
      }
    });
  }
  // All threads are joined before their lists are read.
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<HWND> all;
  for (const auto& list : handles) {
    // A window that could not be created leaves its thread's list short, which shows up here, on
    // the main thread.
    EXPECT_EQ(list.size(), static_cast<size_t>(kWindows));
    all.insert(list.begin(), list.end());
  }
  // A set drops duplicates, so 4 * 250 = 1000 entries remain only if every handle was different.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kWindows));
}

// --- window classes --------------------------------------------------------------------------

TEST(WindowClassTest, AClassIsRegisteredOnceUnderItsNameWhateverItsCase) {
  std::string strName = "TrevoraTest_ClassOnce";
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = strName.c_str();
  const ATOM atom = RegisterClass(&wc);
  EXPECT_NE(atom, 0);
  EXPECT_EQ(RegisterClass(&wc), 0) << "the name is taken";
  const std::string strOtherCase = "TREVORATEST_CLASSONCE";
  wc.lpszClassName = strOtherCase.c_str();
  EXPECT_EQ(RegisterClass(&wc), 0) << "names are compared without regard to case";

  // This overwrites the characters that the first registration was given through c_str(). Had only
  // the pointer been kept, the lookup below would meet a row of '#' instead of the name.
  strName.assign(strName.size(), '#');  // the library keeps its own copy of the name
  WNDCLASS found{};
  ASSERT_TRUE(GetClassInfo(nullptr, "trevoratest_classonce", &found));
  EXPECT_STREQ(found.lpszClassName, "TrevoraTest_ClassOnce");
  EXPECT_EQ(found.style, CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(found.hbrBackground, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

  // Removing the class also lets the test run again in the same process, where the first
  // RegisterClass must succeed once more.
  EXPECT_TRUE(UnregisterClass("TrevoraTest_ClassOnce", nullptr));
  EXPECT_FALSE(GetClassInfo(nullptr, "TrevoraTest_ClassOnce", &found));
  EXPECT_FALSE(UnregisterClass("TrevoraTest_ClassOnce", nullptr));
}

TEST(WindowClassTest, ANamelessClassIsRefused) {
  // The three refusals differ: a null name from the zeroed structure, an empty name, and no
  // structure at all.
  WNDCLASS wc{};
  EXPECT_EQ(RegisterClass(&wc), 0);
  wc.lpszClassName = "";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(RegisterClass(nullptr), 0);
  EXPECT_FALSE(GetClassInfo(nullptr, nullptr, nullptr));
}

TEST(StockObjectTest, EachStockObjectIsOneHandleForGood) {
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_NE(GetStockObject(WHITE_BRUSH), GetStockObject(BLACK_BRUSH));
  // One index below zero and one just past NULL_BRUSH: both must give null and not a neighbouring
  // object.
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_EQ(GetStockObject(NULL_BRUSH + 1), nullptr);
}

// --- registered messages ---------------------------------------------------------------------

TEST(RegisteredMessageTest, OneNameGivesOneIdInTheRegisteredRange) {
  const UINT nFirst = RegisterWindowMessage("Ostrelin_TalvaneTX500CommsFailureMessage");
  EXPECT_GE(nFirst, 0xC000U);
  EXPECT_LE(nFirst, 0xFFFFU);
  EXPECT_EQ(RegisterWindowMessage("Ostrelin_TalvaneTX500CommsFailureMessage"), nFirst);
  // The temporary string puts the same characters at another address, which catches an
  // implementation that compares pointers.
  EXPECT_EQ(RegisterWindowMessage(std::string("Ostrelin_TalvaneTX500CommsFailureMessage").c_str()), nFirst)
      << "the name counts, not where it is stored";
  EXPECT_EQ(RegisterWindowMessage("ostrelin_talvanetx500commsfailuremessage"), nFirst)
      << "names are compared without regard to case";

  UINT nFromThread = 0;
  // The join comes before the comparison, so nFromThread is written and read without a race.
  std::thread([&] { nFromThread = RegisterWindowMessage("Ostrelin_TalvaneTX500CommsFailureMessage"); }).join();
  EXPECT_EQ(nFromThread, nFirst) << "one id for the whole process";

  const UINT nRestore = RegisterWindowMessage("Ostrelin_TalvaneTX500CommsRestoreMessage");
  EXPECT_NE(nRestore, nFirst);
  EXPECT_GE(nRestore, 0xC000U);
  EXPECT_LE(nRestore, 0xFFFFU);
}

TEST(RegisteredMessageTest, DifferentNamesGiveDifferentIds) {
  // Seeding the set with the two ids from TestWindows.cpp means the 500 new names are checked
  // against those as well as against each other.
  std::set<UINT> ids{g_nTestPingMessage, g_nTestDerivedMessage};
  EXPECT_EQ(ids.size(), 2U) << "the test's own messages, registered before main";
  for (int i = 0; i < 500; ++i) {
    const UINT nId = RegisterWindowMessage(("TrevoraTest_Message_" + std::to_string(i)).c_str());
    ASSERT_GE(nId, 0xC000U);
    ASSERT_LE(nId, 0xFFFFU);
    EXPECT_TRUE(ids.insert(nId).second) << "message " << i << " got the id " << nId << " of another name";
  }
}

TEST(RegisteredMessageTest, NoNameGivesNoId) {
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0U);
  EXPECT_EQ(RegisterWindowMessage(""), 0U);
}

// --- queues and PeekMessage ------------------------------------------------------------------

// Two windows of the calling thread and a queue of five messages:
//   #0 first  WM_USER+10   #1 second WM_USER+20   #2 first WM_USER+30   #3 thread WM_APP
//   #4 second WM_USER+10
class PeekMessageTest : public ::testing::Test {
 protected:
  // Each message carries its place in the queue as wParam, 0 to 4, so a test can name the message
  // it got by one number. The final length check also shows that creating the two windows posted
  // nothing of its own.
  void SetUp() override {
    DrainQueue();
    ASSERT_TRUE(m_first.CreateTestWindow());
    ASSERT_TRUE(m_second.CreateTestWindow());
    ASSERT_TRUE(PostMessage(m_first.m_hWnd, WM_USER + 10, 0, 0));
    ASSERT_TRUE(PostMessage(m_second.m_hWnd, WM_USER + 20, 1, 0));
    ASSERT_TRUE(PostMessage(m_first.m_hWnd, WM_USER + 30, 2, 0));
    ASSERT_TRUE(PostMessage(nullptr, WM_APP, 3, 0));
    ASSERT_TRUE(PostMessage(m_second.m_hWnd, WM_USER + 10, 4, 0));
    ASSERT_EQ(GetQueueLength(), 5);
  }
  // Runs while both windows still exist and keeps leftovers from reaching the next test on this
  // thread.
  void TearDown() override { DrainQueue(); }

  // Any number other than 1 or 2 gives null, which PeekMessage takes as no window filter.
  HWND Window(int nWhich) const { return nWhich == 1 ? m_first.m_hWnd : (nWhich == 2 ? m_second.m_hWnd : nullptr); }

  // The wParams of what is left, in order.
  std::vector<WPARAM> Left() {
    // Collecting empties the queue, so a second call returns nothing.
    std::vector<WPARAM> left;
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      left.push_back(msg.wParam);
    }
    return left;
  }

  CRecordingWnd m_first;
  CRecordingWnd m_second;
};

// One call of PeekMessage and its expected result. Zero in both nMin and nMax means no limit on
// the message number.
struct PeekCase {
  const char* pszName;
  int nWindow;  // 0 any, 1 first, 2 second
  UINT nMin;
  UINT nMax;
  UINT nRemove;
  int nFound;  // the wParam (= place in the queue) of the message found, -1 for none
};

// Cases print as their names in test output.
void PrintTo(const PeekCase& c, std::ostream* os) { *os << c.pszName; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class PeekMessageFilterTest : public PeekMessageTest, public ::testing::WithParamInterface<PeekCase> {};

TEST_P(PeekMessageFilterTest, FindsTheFirstMatchAndTakesItOnlyWithPmRemove) {
  const PeekCase& c = GetParam();
  MSG msg{};
  // No queued message has 99 as wParam, so a stray write to msg is noticed even when nothing is
  // found.
  msg.wParam = 99;
  const BOOL bFound = PeekMessage(&msg, Window(c.nWindow), c.nMin, c.nMax, c.nRemove);
  std::vector<WPARAM> expectedLeft{0, 1, 2, 3, 4};
  if (c.nFound < 0) {
    EXPECT_FALSE(bFound);
    EXPECT_EQ(msg.wParam, 99U) << "nothing is written when nothing is found";
  } else {
    ASSERT_TRUE(bFound);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.nFound));
    // Without a window filter the match may belong to either window or to the thread, so there is
    // no single handle to expect.
    if (c.nWindow != 0) {
      EXPECT_EQ(msg.hwnd, Window(c.nWindow));
    }
    if (c.nRemove == PM_REMOVE) {
      // nFound serves as an index here because wParam and queue place are the same number. Finding
      // 2 with PM_REMOVE leaves 0, 1, 3, 4.
      expectedLeft.erase(expectedLeft.begin() + c.nFound);
    }
  }
  EXPECT_EQ(Left(), expectedLeft);
}

// WindowAndRange shows both filters at work: #0 is the first window's but WM_USER + 10 lies below
// the range, #1 belongs to the second window, so #2 is found. SecondWindowSameMessage skips #0,
// which has the right number but the wrong window, and finds #4. In RangeIsInclusive the lower
// bound is exactly the number of #3.
INSTANTIATE_TEST_SUITE_P(
    Filters, PeekMessageFilterTest,
    ::testing::Values(PeekCase{"AnyRemove", 0, 0, 0, PM_REMOVE, 0}, PeekCase{"AnyKeep", 0, 0, 0, PM_NOREMOVE, 0},
                      PeekCase{"WindowRemove", 2, 0, 0, PM_REMOVE, 1}, PeekCase{"WindowKeep", 2, 0, 0, PM_NOREMOVE, 1},
                      PeekCase{"RangeRemove", 0, WM_USER + 20, WM_USER + 30, PM_REMOVE, 1},
                      PeekCase{"RangeOfOne", 0, WM_USER + 30, WM_USER + 30, PM_REMOVE, 2},
                      PeekCase{"RangeIsInclusive", 0, WM_APP, WM_APP + 10, PM_REMOVE, 3},
                      PeekCase{"WindowAndRange", 1, WM_USER + 11, WM_USER + 40, PM_REMOVE, 2},
                      PeekCase{"SecondWindowSameMessage", 2, WM_USER + 10, WM_USER + 10, PM_REMOVE, 4},
                      PeekCase{"NoMatchInRange", 0, WM_USER + 40, WM_USER + 50, PM_REMOVE, -1},
                      PeekCase{"NoMatchForWindowAndRange", 1, WM_USER + 20, WM_USER + 20, PM_REMOVE, -1}),
    [](const ::testing::TestParamInfo<PeekCase>& testInfo) { return std::string(testInfo.param.pszName); });

TEST_F(PeekMessageTest, PmRemoveTakesExactlyOneOfSeveralAlikeAndInTheOrderPosted) {
  // Drops the five messages from SetUp; this test wants three that differ in wParam only.
  DrainQueue();
  for (WPARAM w = 0; w < 3; ++w) {
    ASSERT_TRUE(PostMessage(m_first.m_hWnd, WM_TEST_ANSWER, w, 0));
  }
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0U);
  EXPECT_EQ(GetQueueLength(), 2);
  // Peeking twice must show message 1 both times, as a peek that advanced would show 2.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1U);
  EXPECT_EQ(GetQueueLength(), 2) << "PM_NOREMOVE takes none";
  EXPECT_EQ(Left(), (std::vector<WPARAM>{1, 2}));
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PeekMessageTest, APostedMessageCarriesItsWindowParametersAndTime) {
  DrainQueue();
  const DWORD dwBefore = timeGetTime();
  ASSERT_TRUE(PostMessage(m_first.m_hWnd, WM_TEST_ANSWER, 0x1234, -77));
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, m_first.m_hWnd);
  EXPECT_EQ(msg.message, WM_TEST_ANSWER);
  EXPECT_EQ(msg.wParam, 0x1234U);
  EXPECT_EQ(msg.lParam, -77);
  // Unsigned subtraction gives the right distance even if the millisecond counter wraps to zero
  // between the two readings.
  EXPECT_LT(static_cast<DWORD>(msg.time - dwBefore), 5000U);

  // OnAnswer returns lParam + 1, so -77 gives -76. The negative value also shows that lParam keeps
  // its sign through the queue.
  EXPECT_EQ(DispatchMessage(&msg), -76) << "dispatched to the window's map";
  EXPECT_FALSE(TranslateMessage(&msg));
  // The handler would answer 1 + 1 = 2 if this message reached a window.
  const MSG threadMessage{nullptr, WM_TEST_ANSWER, 0, 1, 0};
  EXPECT_EQ(DispatchMessage(&threadMessage), 0) << "a thread message has no window to go to";
  EXPECT_EQ(DispatchMessage(nullptr), 0);
}

// --- one queue per thread --------------------------------------------------------------------

// A thread that owns one window, waits to be told to look, and reports what its queue holds.
class CWindowThread {
 public:
  // The constructor returns only when the thread has reported its handle and id, so both can be
  // read at once without locking. The thread starts in the body, after all members exist, because
  // it uses the promises through this.
  CWindowThread() {
    m_thread = std::thread([this] {
      CRecordingWnd window;
      const bool bCreated = window.CreateTestWindow() != FALSE;
      m_idThread.set_value(GetCurrentThreadId());
      // A failed creation is reported as null and not left unreported, so the constructor cannot
      // hang. Tests check Window() before using it.
      m_hWnd.set_value(bCreated ? window.m_hWnd : nullptr);
      // While it waits here the thread takes no messages, so posted ones pile up until Look. Tests
      // therefore post to this window and do not send to it.
      m_look.get_future().wait();
      std::vector<MSG> found;
      MSG msg{};
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        found.push_back(msg);
      }
      // The window is destroyed soon after this, when the thread's function ends, so its handle is
      // good for posting only until Look is called.
      m_found.set_value(found);
    });
    m_window = m_hWnd.get_future().get();
    m_id = m_idThread.get_future().get();
  }
  ~CWindowThread() {
    if (m_thread.joinable()) {
      // Releases a thread that nobody asked to look. Without it the join would wait forever on
      // m_look.
      Look();
      m_thread.join();
    }
  }
  // The running thread holds this pointer, so the object must stay where it was built.
  CWindowThread(const CWindowThread&) = delete;
  CWindowThread& operator=(const CWindowThread&) = delete;

  HWND Window() const { return m_window; }
  UINT_PTR Id() const { return m_id; }

  // What was waiting in the thread's queue when it looked.
  std::vector<MSG> Look() {
    // A promise can be fulfilled only once and its future fetched only once, so later calls return
    // the stored list. The flag is unguarded; only one thread may call Look.
    if (!m_bLooked) {
      m_bLooked = true;
      m_look.set_value();
      m_messages = m_found.get_future().get();
    }
    return m_messages;
  }

 private:
  std::promise<UINT_PTR> m_idThread;
  std::promise<HWND> m_hWnd;
  std::promise<void> m_look;
  std::promise<std::vector<MSG>> m_found;
  std::vector<MSG> m_messages;
  bool m_bLooked = false;
  HWND m_window = nullptr;
  UINT_PTR m_id = 0;
  std::thread m_thread;
};

TEST(ThreadQueueTest, AMessagePostedToAnotherThreadsWindowGoesToThatThreadsQueue) {
  DrainQueue();
  CWindowThread other;
  ASSERT_NE(other.Window(), nullptr);
  CRecordingWnd mine;
  ASSERT_TRUE(mine.CreateTestWindow());

  ASSERT_TRUE(PostMessage(other.Window(), WM_TEST_ANSWER, 1, 0));
  ASSERT_TRUE(PostMessage(mine.m_hWnd, WM_TEST_ANSWER, 2, 0));
  ASSERT_TRUE(PostThreadMessage(other.Id(), WM_APP, 3, 0));

  // Three posts were made, but just the one for mine.m_hWnd may be found on this thread.
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2U) << "only my own window's message is in my queue";
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&msg, other.Window(), 0, 0, PM_REMOVE)) << "not even when asked by its window";

  // Window and thread messages share one queue and keep the order of posting, so 1 comes before 3.
  const std::vector<MSG> theirs = other.Look();
  ASSERT_EQ(theirs.size(), 2U);
  EXPECT_EQ(theirs[0].hwnd, other.Window());
  EXPECT_EQ(theirs[0].wParam, 1U);
  EXPECT_EQ(theirs[1].hwnd, nullptr);
  EXPECT_EQ(theirs[1].message, WM_APP);
  EXPECT_EQ(theirs[1].wParam, 3U);
}

TEST(ThreadQueueTest, ThreadsHaveDistinctIdsAndAnUnknownThreadTakesNoMessage) {
  DrainQueue();
  CWindowThread other;
  EXPECT_NE(other.Id(), GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0U, WM_APP, 0, 0));
  EXPECT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, 0, 0));
  // A length of 1 shows that the refused post left nothing behind in this queue.
  EXPECT_EQ(GetQueueLength(), 1);
  DrainQueue();
}

TEST(ThreadQueueTest, GetMessageWaitsForAMessageFromAnotherThreadAndEndsWithQuit) {
  DrainQueue();
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateTestWindow());
  const HWND hWnd = window.m_hWnd;
  // Taken here and passed by value, since GetCurrentThreadId inside the lambda would name the
  // posting thread.
  const UINT_PTR idMine = GetCurrentThreadId();
  std::thread poster([hWnd, idMine] {
    // The pause gives GetMessage time to be waiting already when the message comes. The result is
    // the same if the posts win the race.
    std::this_thread::sleep_for(30ms);
    PostMessage(hWnd, WM_TEST_ANSWER, 5, 0);
    // PostQuitMessage would queue the quit for the posting thread itself, so the quit is posted to
    // the waiting thread by id.
    PostThreadMessage(idMine, WM_QUIT, 9, 0);
  });
  MSG msg{};
  EXPECT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 5U);
  // GetMessage returns FALSE for WM_QUIT yet still fills msg, so the exit value 9 can be read from
  // wParam.
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0)) << "WM_QUIT ends the loop";
  EXPECT_EQ(msg.wParam, 9U);
  poster.join();
}

TEST(ThreadQueueTest, PostQuitMessageQueuesAQuitForTheCallingThread) {
  DrainQueue();
  // The exit code travels as wParam. Taking the quit off again below keeps it from ending a
  // message loop in a later test.
  PostQuitMessage(4);
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 4U);
}

// --- SendMessage -----------------------------------------------------------------------------

TEST(SendMessageTest, AnswersZeroForANonWindowAndForAMessageWithoutAHandler) {
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateTestWindow());
  EXPECT_EQ(SendMessage(window.m_hWnd, WM_TEST_UNHANDLED, 1, 2), 0) << "DefWindowProc's answer";
  EXPECT_EQ(SendMessage(nullptr, WM_TEST_ANSWER, 1, 2), 0);
  // Neither null nor this number names a window, so both sends give 0, while the live window
  // answers the same parameters with 2 + 1 = 3.
  EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x12345), WM_TEST_ANSWER, 1, 2), 0);
  EXPECT_EQ(SendMessage(window.m_hWnd, WM_TEST_ANSWER, 1, 2), 3);
}

TEST(SendMessageTest, AWindowOfTheCallingThreadIsServedAtOnceWithoutQueueing) {
  DrainQueue();
  CRecordingWnd window;
  ASSERT_TRUE(window.CreateTestWindow());
  // Clears what arrived during creation, such as WM_CREATE, so that the send below is the only
  // entry.
  window.m_received.clear();
  // OnPing multiplies wParam by ten, so 4 gives 40. The queue stays empty because the handler runs
  // inside the call.
  EXPECT_EQ(SendMessage(window.m_hWnd, g_nTestPingMessage, 4, 0), 40);
  ASSERT_EQ(window.m_received.size(), 1U);
  EXPECT_EQ(window.m_received[0].nMessage, g_nTestPingMessage);
  EXPECT_EQ(GetQueueLength(), 0);

  // A window of another thread answers too, once its thread takes its messages.
  LRESULT nFromThread = 0;
  const UINT_PTR idMine = GetCurrentThreadId();
  std::thread sender([&] {
    nFromThread = SendMessage(window.m_hWnd, WM_TEST_ANSWER, 0, 41);
    // Posted only after the answer is back, so the loop below cannot end before it has served the
    // send.
    PostThreadMessage(idMine, WM_QUIT, 0, 0);
  });
  MSG msg{};
  // The loop must run before the join: the sender is blocked until this thread serves its message,
  // and joining first would leave both waiting. Once the join is done, nFromThread can be read
  // safely and holds 41 + 1 = 42.
  while (GetMessage(&msg, nullptr, 0, 0)) {
    DispatchMessage(&msg);
  }
  sender.join();
  EXPECT_EQ(nFromThread, 42);
}

}  // namespace
