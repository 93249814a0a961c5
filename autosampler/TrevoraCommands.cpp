// The control object's single-command operations (the start pulse, the stop) and its blocking wait.

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/SamplerCommand.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/mfc/Clock.h"

namespace {
constexpr DWORD kTimerStepMs = 10;
constexpr UINT kTimerResolutionMs = 1;
constexpr DWORD kMillisecondsPerSecond = 1000;
constexpr int kPulseSeconds = 1;
}  // namespace

int CTrevoraAutoSampler::Timer(int nSeconds) {
  timeBeginPeriod(kTimerResolutionMs);
  const DWORD dwStart = timeGetTime();
  // Unsigned arithmetic: a wrap of the 32-bit count during the wait does not shorten it. The
  // wanted time is computed in 64 bits so that a long wait cannot overflow into a short one.
  const long long nWanted = static_cast<long long>(nSeconds) * kMillisecondsPerSecond;
  for (;;) {
    Sleep(kTimerStepMs);
    // A host's abort ends the wait at the step it falls in; the resolution is given back first.
    if (IsHostAbortRequested()) {
      timeEndPeriod(kTimerResolutionMs);
      ThrowHostAbortException();
    }
    const DWORD dwElapsed = timeGetTime() - dwStart;
    if (static_cast<long long>(dwElapsed) > nWanted) {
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
