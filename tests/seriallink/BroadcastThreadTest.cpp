// The failure broadcast started from a worker thread while the registered windows belong to the
// host's user-interface thread, which waits in its message loop: every handler runs on the
// interface thread (its counters are unguarded, so the tsan preset reports any that does not),
// a window may release itself there, and the worker sees the rebuilt link when it returns.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT WM_TEST_BROADCAST_DONE = WM_USER + 60;

TEST(BroadcastThreadTest, AWorkersBroadcastIsAnsweredOnTheInterfaceThread) {
  ScopedTempDir folder;
  ScopedEnv registry{"TREVORA_REGISTRY", (folder.GetPath() + "/registry.toml").c_str()};
  std::vector<std::unique_ptr<CTestHostWindow>> windows;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(std::make_unique<CTestHostWindow>(1));
    ASSERT_NE(GetSerialComms(windows.back()->m_hWnd), nullptr);
  }
  windows[1]->m_bReleaseOnFailure = true;
  const UINT_PTR idInterface = GetCurrentThreadId();
  std::vector<UINT_PTR> handlerThreads;  // the interface thread's alone
  for (auto& pWindow : windows) {
    pWindow->m_onFailure = [&handlerThreads] { handlerThreads.push_back(GetCurrentThreadId()); };
    pWindow->m_onRestore = [&handlerThreads] { handlerThreads.push_back(GetCurrentThreadId()); };
  }

  CTalvaneTX500SerialComms* pSeenByWorker = nullptr;
  std::promise<void> workerFinished;
  std::future<void> workerDone = workerFinished.get_future();
  std::thread worker([&] {
    NotifySerialCommsError();
    pSeenByWorker = ReregisterCommsObject();
    PostThreadMessage(idInterface, WM_TEST_BROADCAST_DONE, 0, 0);
    workerFinished.set_value();
  });
  // The interface thread's message loop, until the worker says it is done (bounded).
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool bDone = false;
  while (!bDone && std::chrono::steady_clock::now() < deadline) {
    MSG msg{};
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      bDone = msg.message == WM_TEST_BROADCAST_DONE;
      DispatchMessage(&msg);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_TRUE(bDone) << "the worker's broadcast was not answered";
  ASSERT_EQ(workerDone.wait_for(60s), std::future_status::ready);
  worker.join();

  EXPECT_EQ(windows[0]->m_nFailureMessages, 1);
  EXPECT_EQ(windows[1]->m_nFailureMessages, 1);
  EXPECT_EQ(windows[2]->m_nFailureMessages, 1);
  EXPECT_EQ(windows[0]->m_restoredLinks.size(), 1U);
  EXPECT_TRUE(windows[1]->m_restoredLinks.empty()) << "it released itself while it answered";
  EXPECT_EQ(windows[2]->m_restoredLinks.size(), 1U);
  EXPECT_EQ(handlerThreads, std::vector<UINT_PTR>(5, idInterface));
  EXPECT_EQ(g_nCommsUsers, 2);
  ASSERT_NE(pSeenByWorker, nullptr);
  EXPECT_EQ(pSeenByWorker, ReregisterCommsObject());
  EXPECT_EQ(windows[0]->m_restoredLinks.front(), pSeenByWorker);
  ResetLinkRegistry();
}

}  // namespace
