// SendMessage to a window of another thread: the window procedure runs on the window's own
// thread, whether that thread waits in GetMessage, polls PeekMessage, runs a modal dialog or is
// itself waiting in a SendMessage; the sender waits for the answer. Real threads; the handlers
// keep unguarded counters, so the tsan preset reports any handler that runs on the wrong thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestWindows.h"
#include "platform/mfc/CDialog.h"
#include "platform/mfc/CWnd.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT WM_TEST_CALL = WM_USER + 40;  // answered by the window's handler
constexpr UINT WM_TEST_STOP = WM_USER + 41;  // posted: the owner ends its loop

// A window whose handler for WM_TEST_CALL is given by the test; it counts its calls and notes
// every call that did not run on the window's own thread.
class CThreadWnd : public CWnd {
 public:
  CThreadWnd() {
    EnsureTestWindowClass();
    EXPECT_TRUE(CreateEx(0, kTestWindowClass, "threaded", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    m_idOwner = GetCurrentThreadId();
  }

  std::function<LRESULT(WPARAM, LPARAM)> m_onCall = [](WPARAM, LPARAM lParam) { return lParam * 2; };
  std::function<void()> m_onStop;
  int m_nCalls = 0;             // touched by the owning thread only
  int m_nCallsElsewhere = 0;    // calls that ran on another thread
  UINT_PTR m_idOwner = 0;

  DECLARE_MESSAGE_MAP()

 private:
  LRESULT OnCall(WPARAM wParam, LPARAM lParam) {
    ++m_nCalls;
    if (GetCurrentThreadId() != m_idOwner) {
      ++m_nCallsElsewhere;
    }
    return m_onCall(wParam, lParam);
  }
  LRESULT OnStop(WPARAM, LPARAM) {
    if (m_onStop) {
      m_onStop();
    }
    return 0;
  }
};

BEGIN_MESSAGE_MAP(CThreadWnd, CWnd)
ON_MESSAGE(WM_TEST_CALL, OnCall)
ON_MESSAGE(WM_TEST_STOP, OnStop)
END_MESSAGE_MAP()

// Joins the thread, or ends the test program with a message when it has not finished within the
// bound: a send that is never answered must not leave the suite waiting for good.
void JoinWithin(std::thread& thread, std::future<void>& finished, std::chrono::seconds bound) {
  if (finished.wait_for(bound) != std::future_status::ready) {
    std::fprintf(stderr, "a thread did not finish within %lld s: a sent message was never answered\n",
                 static_cast<long long>(bound.count()));
    std::abort();
  }
  thread.join();
}

enum class EPump { GetMessageLoop, PeekMessageLoop, ModalDialog };

struct CPumpCase {
  const char* pszName;
  EPump pump;
};

void PrintTo(const CPumpCase& c, std::ostream* os) { *os << c.pszName; }

class CStopDialog : public CDialog {};

// Runs the pump on the calling thread (the window's owner) until WM_TEST_STOP reaches the window.
void Pump(EPump pump, CThreadWnd& window) {
  MSG msg{};
  switch (pump) {
    case EPump::GetMessageLoop:
      window.m_onStop = [] { PostQuitMessage(0); };
      while (GetMessage(&msg, nullptr, 0, 0)) {
        DispatchMessage(&msg);
      }
      break;
    case EPump::PeekMessageLoop: {
      bool bStopped = false;
      window.m_onStop = [&bStopped] { bStopped = true; };
      while (!bStopped) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
          DispatchMessage(&msg);
        } else {
          std::this_thread::yield();
        }
      }
      break;
    }
    case EPump::ModalDialog: {
      CStopDialog dialog;
      window.m_onStop = [&dialog] { dialog.EndDialog(IDOK); };
      EXPECT_EQ(dialog.DoModal(), IDOK);
      break;
    }
  }
}

class CrossThreadSendTest : public ::testing::TestWithParam<CPumpCase> {};

TEST_P(CrossThreadSendTest, ManySendersAreEachAnsweredByTheOwningThread) {
  constexpr int kSenders = 4;
  constexpr int kSendsEach = 200;
  std::promise<HWND> created;
  std::promise<void> ownerFinished;
  std::future<void> ownerDone = ownerFinished.get_future();
  int nCalls = -1;
  int nCallsElsewhere = -1;
  std::thread owner([&] {
    CThreadWnd window;
    created.set_value(window.m_hWnd);
    Pump(GetParam().pump, window);
    nCalls = window.m_nCalls;
    nCallsElsewhere = window.m_nCallsElsewhere;
    ownerFinished.set_value();
  });
  const HWND hWnd = created.get_future().get();

  std::vector<std::thread> senders;
  std::vector<std::future<void>> sendersDone;
  std::vector<int> wrongAnswers(kSenders, 0);
  for (int s = 0; s < kSenders; ++s) {
    auto finished = std::make_shared<std::promise<void>>();
    sendersDone.push_back(finished->get_future());
    senders.emplace_back([&, s, finished] {
      for (int i = 0; i < kSendsEach; ++i) {
        const LPARAM n = s * 1000 + i;
        if (SendMessage(hWnd, WM_TEST_CALL, 0, n) != n * 2) {
          ++wrongAnswers[static_cast<size_t>(s)];
        }
      }
      finished->set_value();
    });
  }
  for (int s = 0; s < kSenders; ++s) {
    JoinWithin(senders[static_cast<size_t>(s)], sendersDone[static_cast<size_t>(s)], 60s);
    EXPECT_EQ(wrongAnswers[static_cast<size_t>(s)], 0) << "sender " << s;
  }
  ASSERT_TRUE(PostMessage(hWnd, WM_TEST_STOP, 0, 0));
  JoinWithin(owner, ownerDone, 60s);
  EXPECT_EQ(nCalls, kSenders * kSendsEach);
  EXPECT_EQ(nCallsElsewhere, 0) << "every call ran on the window's own thread";
}

INSTANTIATE_TEST_SUITE_P(Pumps, CrossThreadSendTest,
                         ::testing::Values(CPumpCase{"GetMessage", EPump::GetMessageLoop},
                                           CPumpCase{"PeekMessage", EPump::PeekMessageLoop},
                                           CPumpCase{"DoModal", EPump::ModalDialog}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

// The sender calls the owner's window; its handler calls back a window of the sender's thread,
// which is waiting in its SendMessage; that handler calls the owner's window again, while the
// owner waits in its own SendMessage. Each thread serves its windows while it waits.
TEST(CrossThreadSendReentryTest, TwoThreadsThatSendToEachOtherWhileWaitingBothGetTheirAnswers) {
  CThreadWnd mine;
  std::promise<HWND> created;
  std::promise<void> ownerFinished;
  std::future<void> ownerDone = ownerFinished.get_future();
  int nOwnerCalls = -1;
  int nOwnerCallsElsewhere = -1;
  const HWND hMine = mine.m_hWnd;
  std::thread owner([&] {
    CThreadWnd theirs;
    theirs.m_onCall = [hMine](WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (wParam == 0) {
        // The first call: ask the sender's window, which answers by asking this window again.
        return SendMessage(hMine, WM_TEST_CALL, 0, lParam + 1) + 1000;
      }
      return lParam * 10;  // the nested call
    };
    created.set_value(theirs.m_hWnd);
    Pump(EPump::GetMessageLoop, theirs);
    nOwnerCalls = theirs.m_nCalls;
    nOwnerCallsElsewhere = theirs.m_nCallsElsewhere;
    ownerFinished.set_value();
  });
  const HWND hTheirs = created.get_future().get();
  mine.m_onCall = [hTheirs](WPARAM, LPARAM lParam) { return SendMessage(hTheirs, WM_TEST_CALL, 1, lParam + 1) + 100; };

  // 5 -> theirs(0, 5) -> mine(0, 6) -> theirs(1, 7) = 70 -> 170 -> 1170
  EXPECT_EQ(SendMessage(hTheirs, WM_TEST_CALL, 0, 5), 1170);
  ASSERT_TRUE(PostMessage(hTheirs, WM_TEST_STOP, 0, 0));
  JoinWithin(owner, ownerDone, 60s);
  EXPECT_EQ(nOwnerCalls, 2);
  EXPECT_EQ(nOwnerCallsElsewhere, 0);
  EXPECT_EQ(mine.m_nCalls, 1);
  EXPECT_EQ(mine.m_nCallsElsewhere, 0);
}

TEST(CrossThreadSendExceptionTest, AnExceptionOfTheHandlerReachesTheSender) {
  std::promise<HWND> created;
  std::promise<void> ownerFinished;
  std::future<void> ownerDone = ownerFinished.get_future();
  bool bOwnerLoopEnded = false;
  std::thread owner([&] {
    CThreadWnd window;
    window.m_onCall = [](WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("refused by the handler"); };
    created.set_value(window.m_hWnd);
    Pump(EPump::GetMessageLoop, window);
    bOwnerLoopEnded = true;
    ownerFinished.set_value();
  });
  const HWND hWnd = created.get_future().get();
  try {
    SendMessage(hWnd, WM_TEST_CALL, 0, 1);
    ADD_FAILURE() << "the handler's exception did not reach the sender";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "refused by the handler");
  }
  ASSERT_TRUE(PostMessage(hWnd, WM_TEST_STOP, 0, 0));
  JoinWithin(owner, ownerDone, 60s);
  EXPECT_TRUE(bOwnerLoopEnded) << "the owner's loop carries on after the handler threw";
}

// The message waits in the owner's queue; then the owner destroys the window before it takes
// its messages, or ends without taking any. The sender is answered 0 and not left waiting.
enum class EOwnerEnd { DestroysTheWindowThenPeeks, EndsWithoutTakingMessages };

struct COwnerEndCase {
  const char* pszName;
  EOwnerEnd end;
};

void PrintTo(const COwnerEndCase& c, std::ostream* os) { *os << c.pszName; }

class CrossThreadSendOwnerGoneTest : public ::testing::TestWithParam<COwnerEndCase> {};

TEST_P(CrossThreadSendOwnerGoneTest, TheSenderIsAnsweredZero) {
  std::promise<HWND> created;
  std::promise<void> ownerFinished;
  std::future<void> ownerDone = ownerFinished.get_future();
  std::unique_ptr<CThreadWnd> pWindow;  // outlives its thread when the thread ends
  bool bSawTheSend = false;
  std::thread owner([&] {
    pWindow = std::make_unique<CThreadWnd>();
    created.set_value(pWindow->m_hWnd);
    // Waits (bounded) until the sent message stands in this thread's queue.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    bSawTheSend = (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0;
    if (GetParam().end == EOwnerEnd::DestroysTheWindowThenPeeks) {
      pWindow->DestroyWindow();
      MSG msg{};
      PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
    }
    ownerFinished.set_value();
  });
  const HWND hWnd = created.get_future().get();
  LRESULT nAnswer = -1;
  std::promise<void> senderFinished;
  std::future<void> senderDone = senderFinished.get_future();
  std::thread sender([&] {
    nAnswer = SendMessage(hWnd, WM_TEST_CALL, 0, 21);
    senderFinished.set_value();
  });
  JoinWithin(sender, senderDone, 60s);
  JoinWithin(owner, ownerDone, 60s);
  EXPECT_TRUE(bSawTheSend);
  EXPECT_EQ(nAnswer, 0);
  EXPECT_EQ(pWindow->m_nCalls, 0) << "the handler never ran";
  EXPECT_EQ(IsWindow(hWnd) != FALSE, GetParam().end == EOwnerEnd::EndsWithoutTakingMessages);
  EXPECT_EQ(SendMessage(hWnd, WM_TEST_CALL, 0, 21), 0) << "a later send finds no window, or no thread to serve it";
  EXPECT_EQ(pWindow->m_nCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, CrossThreadSendOwnerGoneTest,
                         ::testing::Values(COwnerEndCase{"DestroysTheWindow", EOwnerEnd::DestroysTheWindowThenPeeks},
                                           COwnerEndCase{"ThreadEnds", EOwnerEnd::EndsWithoutTakingMessages}),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

}  // namespace
