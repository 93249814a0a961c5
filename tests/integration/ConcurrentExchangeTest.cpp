// One link used by several threads at once: whole exchanges (drain, write, answer) from two
// threads against the simulated sampler, each answer matched by its number to the very command
// that asked for it; and a traffic monitor that uses the link itself, which works only when the
// monitor runs outside the link's lock. Run under ThreadSanitizer by scripts/tsan.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FaultFixture.h"
#include "platform/serialport/SerialSession.h"

namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 2;
constexpr int kExchangesEach = 1000;

std::string CommandOf(int nThread, int nIndex) { return "POS=" + std::to_string(nThread * 100000 + nIndex) + "\r"; }

struct CThreadResult {
  std::vector<std::string> replies;  // in the thread's order
  std::string strFailure;            // the first thing that went wrong, if anything did
};

TEST_F(FaultTest, ThreadsExchangingAtOnceEachGetTheirOwnAnswer) {
  SetFaults(Numbered());
  CTalvaneTX500SerialComms* pLink = Link();
  std::vector<CThreadResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([pLink, t, &results] {
      CThreadResult& result = results[static_cast<size_t>(t)];
      for (int i = 0; i < kExchangesEach && result.strFailure.empty(); ++i) {
        CString strCommand(CommandOf(t, i).c_str());
        CString strReply;
        try {
          if (pLink->SendAndReceiveAS(strCommand, strReply) != 1) {
            result.strFailure = "an exchange gave 0 on an open port";
          }
        } catch (CException* pException) {
          char szText[512] = "";
          pException->GetErrorMessage(szText, sizeof szText);
          result.strFailure = std::string("an exchange raised: ") + szText;
          pException->Delete();
        } catch (...) {
          result.strFailure = "an exchange let a foreign exception out";
        }
        result.replies.push_back(strReply.Str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<std::string> received = SentLines();
  ASSERT_EQ(received.size(), static_cast<size_t>(kThreads * kExchangesEach)) << "one line sent an exchange";
  for (int t = 0; t < kThreads; ++t) {
    const CThreadResult& result = results[static_cast<size_t>(t)];
    ASSERT_EQ(result.strFailure, "") << "thread " << t;
    ASSERT_EQ(result.replies.size(), static_cast<size_t>(kExchangesEach));
    for (int i = 0; i < kExchangesEach; ++i) {
      ExpectAnswersItsOwnCommand(result.replies[static_cast<size_t>(i)], received, 0, Received(CommandOf(t, i)));
      if (HasFatalFailure() || HasNonfatalFailure()) {
        FAIL() << "thread " << t << ", exchange " << i;
      }
    }
  }
  ExpectFaultMessages(m_sim, 0);
}

// The monitor hands a line to another thread and waits for it to be written: were the monitor
// called with the exchange's lock held, that thread could not write until the wait gave up.
TEST_F(FaultTest, TheTrafficMonitorRunsOutsideTheLinksLock) {
  SetFaults(Numbered());
  CTalvaneTX500SerialComms* pLink = Link();
  std::atomic<int> nWrittenFromMonitor{0};
  std::atomic<int> nBlocked{0};
  std::atomic<bool> bInside{false};
  const SerialTrafficMonitor previous = SetSerialTrafficMonitor([&](const CSerialTrafficEvent& event) {
    if (event.eKind != ESerialTraffic::Received || bInside.exchange(true)) {
      return;
    }
    std::future<int> written = std::async(std::launch::async, [pLink] {
      CString strLine("RINSE\r");
      return pLink->WriteStringToAS(strLine);
    });
    if (written.wait_for(3s) == std::future_status::ready) {
      nWrittenFromMonitor += written.get();
    } else {
      ++nBlocked;
      written.wait();  // let the writer finish before the test goes on
    }
  });
  ExpectGoodExchange("HOME\r");
  SetSerialTrafficMonitor(previous);
  EXPECT_EQ(nBlocked.load(), 0) << "the monitor ran inside the lock";
  EXPECT_EQ(nWrittenFromMonitor.load(), 1);
  ASSERT_TRUE(Sampler().WaitForReceivedLines(2, 2000));
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"HOME", "RINSE"}));
}

}  // namespace
