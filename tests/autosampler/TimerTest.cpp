// The blocking wait: strictly more than the time asked, in 10 ms steps, across a wrap of the
// 32-bit millisecond count too. Correctness bounds only; its accuracy is measured in bench/.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "AutoSamplerTestSupport.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/mfc/Clock.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
 protected:
  void TearDown() override { ReleaseAllLinks(); }
  ScopedTempDir m_folder;
  ScopedEnv m_registry{"TREVORA_REGISTRY", (m_folder.GetPath() + "/registry.toml").c_str()};
  CTrevoraAutoSampler m_sampler;
};

TEST_F(TimerTest, WaitsStrictlyMoreThanTheSecondsAsked) {
  const auto start = Clock::now();
  EXPECT_EQ(m_sampler.Timer(1), 1);
  const auto elapsed = Clock::now() - start;
  EXPECT_GT(elapsed, 1000ms);
  EXPECT_LT(elapsed, 3000ms) << "a bound against a wait that never ends, not a speed figure";
  EXPECT_EQ(GetTimerResolutionRequests(), 0) << "the 1 ms request is given back";
}

TEST_F(TimerTest, ZeroOrFewerSecondsIsOneStep) {
  for (int nSeconds : {0, -1, -100, INT_MIN + 1, INT_MIN}) {
    const auto start = Clock::now();
    EXPECT_EQ(m_sampler.Timer(nSeconds), 1);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 10ms);
    EXPECT_LT(elapsed, 1000ms);
  }
}

TEST_F(TimerTest, AWaitAcrossTheWrapOfTheMillisecondCountLastsItsFullTime) {
  SetMillisecondClock(0xFFFFFFFFU - 300U);
  const DWORD dwStart = timeGetTime();
  const auto start = Clock::now();
  EXPECT_EQ(m_sampler.Timer(1), 1);
  EXPECT_GT(Clock::now() - start, 1000ms);
  EXPECT_LT(timeGetTime(), dwStart) << "the count wrapped during the wait";
}

// Long waits are not sat out: the host's abort ends each after a moment. What shows is that
// none returned by itself, as a wanted time that overflowed into a short or negative one would.
class LongTimerTest : public TimerTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { ClearHostAbort(); }
  void TearDown() override {
    ClearHostAbort();
    TimerTest::TearDown();
  }
};

TEST_P(LongTimerTest, ALongWaitDoesNotEndBeforeItsTime) {
  std::thread aborter([] {
    std::this_thread::sleep_for(300ms);
    RequestHostAbort();
  });
  bool bAborted = false;
  try {
    m_sampler.Timer(GetParam());
  } catch (CHostAbortException* pException) {
    bAborted = true;
    pException->Delete();
  }
  aborter.join();
  EXPECT_TRUE(bAborted) << "Timer(" << GetParam() << ") returned by itself";
  EXPECT_EQ(GetTimerResolutionRequests(), 0);
}

// INT_MAX / 1000 + 1 seconds is the first whose milliseconds pass INT_MAX; 4294968 seconds the
// first beyond one turn of the 32-bit millisecond count.
INSTANTIATE_TEST_SUITE_P(Seconds, LongTimerTest, ::testing::Values(INT_MAX, INT_MAX / 1000 + 1, 4294968, 3600));

}  // namespace
