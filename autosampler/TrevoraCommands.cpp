// The control object's single-command operations (the start pulse, the stop) and its blocking wait.

#include <chrono>
#include <cstdint>
#include <thread>

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/SamplerCommand.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/mfc/Clock.h"

namespace {
constexpr std::chrono::milliseconds kTimerStep{10};
constexpr UINT kTimerResolutionMs = 1;
constexpr int kPulseSeconds = 1;
}  // namespace

int CTrevoraAutoSampler::Timer(int nSeconds) {
  using Clock = std::chrono::steady_clock;
  timeBeginPeriod(kTimerResolutionMs);
  // Each step sleeps until start + k steps on the monotonic clock, not a step from now, so the
  // wake-up latency of one step never carries into the next, and the wait ends within one
  // wake-up of the first step boundary past the time asked. The clock neither wraps nor is
  // moved, so a wrap of the 32-bit millisecond count cannot shorten the wait; in 64-bit
  // nanoseconds any int of seconds, and every step of it, is exact.
  const Clock::time_point tStart = Clock::now();
  const std::chrono::seconds wanted(nSeconds);
  for (std::int64_t nStep = 1;; ++nStep) {
    std::this_thread::sleep_until(tStart + nStep * kTimerStep);
    // A host's abort ends the wait at the step it falls in; the resolution is given back first.
    if (IsHostAbortRequested()) {
      timeEndPeriod(kTimerResolutionMs);
      ThrowHostAbortException();
    }
    if (Clock::now() - tStart > wanted) {
      break;
    }
  }
  timeEndPeriod(kTimerResolutionMs);
  return 1;
}

int CTrevoraAutoSampler::StartMethod() {
  CTalvaneTX500SerialComms* pLink = CurrentLink();
  if (pLink == nullptr) {
    return 0;  // no link at all: nothing can be sent
  }
  const int nSet = SendSamplerCommand("SET AUX=1", 0, pLink);
  // The reset goes out whether or not the set was acknowledged: a sampler that acted on the set
  // but answered badly must not be left with its output on.
  Timer(kPulseSeconds);
  pLink = CurrentLink();
  const int nReset = pLink != nullptr ? SendSamplerCommand("RES AUX=1", 0, pLink) : 0;
  return nSet == 1 && nReset == 1 ? 1 : 0;
}

int CTrevoraAutoSampler::StopMethod() {
  CTalvaneTX500SerialComms* pLink = CurrentLink();
  if (pLink == nullptr) {
    return 0;  // no link at all: nothing can be sent
  }
  return SendSamplerCommand("HOME", 0, pLink);
}
