// Cutting a host call short from elsewhere: a signal handler, another thread, or a Python
// binding on KeyboardInterrupt calls RequestHostInterruption; the module finishes the exchange in
// progress and returns, the host makes the sampler safe, and the call's outcome says
// "interrupted". What may be left set at the sampler can be read at any moment, also from a
// signal handler. Every function here is async-signal-safe and may be called from any thread.
#pragma once

#include "host/HostExport.h"

// Things that may be left set at the sampler, as bits.
enum EHostHazard : unsigned {
  kHazardOutputSet = 1U,    // "SET AUX=1" went out and no acknowledged "RES AUX=1" after it
  kHazardPumpRunning = 2U,  // "RINSE" went out and no acknowledged "PUMP OFF" after it
  kHazardProbeDown = 4U,    // "DOWN=" went out and no acknowledged "UP" or "HOME" after it
};

// Asks the call in progress, and every later one until ClearHostInterruption, to stop. nSignal
// is the signal that asked (0 when not a signal); the first request's signal is kept.
TREVORA_HOST_API void RequestHostInterruption(int nSignal = 0) noexcept;
TREVORA_HOST_API bool IsHostInterruptionRequested() noexcept;
// The signal of the first request since the last clear, 0 when none or not a signal.
TREVORA_HOST_API int GetHostInterruptionSignal() noexcept;
// Calls may run again.
TREVORA_HOST_API void ClearHostInterruption() noexcept;

// The EHostHazard bits that may hold at the sampler now.
TREVORA_HOST_API unsigned GetHostHazards() noexcept;
// "the auxiliary output may be set, the rinse pump may be running, the probe may be down":
// a static text for the bits (never allocated), empty for none.
TREVORA_HOST_API const char* DescribeHostHazards(unsigned uHazards) noexcept;
