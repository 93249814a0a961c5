#include "platform/mfc/Clock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

std::int64_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The count's starting value from TREVORA_CLOCK_START, or -1 when it is not set. A value that
// is not a decimal count of milliseconds from 0 to 4294967295 is refused aloud: a test that meant
// to start near the wrap must not silently run from the system's count.
std::int64_t StartFromEnvironment() {
  const char* pszStart = std::getenv("TREVORA_CLOCK_START");
  if (pszStart == nullptr || *pszStart == '\0') {
    return -1;
  }
  std::uint64_t n = 0;
  bool bValid = true;
  for (const char* p = pszStart; *p != '\0' && bValid; ++p) {
    if (*p < '0' || *p > '9') {
      bValid = false;
    } else {
      n = n * 10 + static_cast<std::uint64_t>(*p - '0');
      bValid = n <= 0xFFFFFFFFULL;
    }
  }
  if (!bValid) {
    std::fprintf(stderr,
                 "TREVORA_CLOCK_START=\"%s\" is not a count of milliseconds from 0 to 4294967295; "
                 "the millisecond clock counts from the system's monotonic clock instead\n",
                 pszStart);
    return -1;
  }
  return static_cast<std::int64_t>(n);
}

// What timeGetTime adds to the monotonic count; set once from the environment.
std::atomic<std::int64_t>& ClockOffset() {
  static std::atomic<std::int64_t> s_offset = [] {
    const std::int64_t nStart = StartFromEnvironment();
    return nStart < 0 ? std::int64_t{0} : nStart - MonotonicMilliseconds();
  }();
  return s_offset;
}

std::atomic<int> g_nResolutionRequests{0};

}  // namespace

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    for (;;) {
      pause();
    }
  }
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  due.tv_sec += static_cast<time_t>(dwMilliseconds / 1000);
  due.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
  if (due.tv_nsec >= 1000000000L) {
    due.tv_sec += 1;
    due.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
  }
}

DWORD timeGetTime() {
  // The offset first: its first use reads the clock to set the start, and a reading taken
  // before that could lie a millisecond before the start it asked for.
  const std::int64_t nOffset = ClockOffset().load();
  return static_cast<DWORD>(MonotonicMilliseconds() + nOffset);
}

void SetMillisecondClock(DWORD dwNow) {
  ClockOffset().store(static_cast<std::int64_t>(dwNow) - MonotonicMilliseconds());
}

// Linux sleeps are already fine-grained; the requests are only counted, so that a caller that
// forgets to give one back can be caught.
MMRESULT timeBeginPeriod(UINT uPeriod) {
  if (uPeriod == 0) {
    return TIMERR_NOCANDO;
  }
  ++g_nResolutionRequests;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
  if (uPeriod == 0) {
    return TIMERR_NOCANDO;
  }
  int n = g_nResolutionRequests.load();
  while (n > 0 && !g_nResolutionRequests.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

int GetTimerResolutionRequests() { return g_nResolutionRequests.load(); }
