// The millisecond clock and sleep of the platform: timeGetTime is a 32-bit count of milliseconds
// on a monotonic clock that wraps as a DWORD does. Any thread. The count's starting value can be
// set (SetMillisecondClock, or TREVORA_CLOCK_START in the environment) so that a wait across
// the wrap can be tried for real.
#pragma once

#include "platform/mfc/AfxTypes.h"

TREVORA_EXPORT void Sleep(DWORD dwMilliseconds);
TREVORA_EXPORT DWORD timeGetTime();
TREVORA_EXPORT MMRESULT timeBeginPeriod(UINT uPeriod);
TREVORA_EXPORT MMRESULT timeEndPeriod(UINT uPeriod);

// From now on timeGetTime counts on from dwNow. TREVORA_CLOCK_START=<decimal> has the same
// effect at the first reading of the clock; a value that is not a decimal count from 0 to
// 4294967295 is reported on standard error and ignored.
TREVORA_EXPORT void SetMillisecondClock(DWORD dwNow);

// Resolution requests made with timeBeginPeriod and not yet given back.
TREVORA_EXPORT int GetTimerResolutionRequests();
