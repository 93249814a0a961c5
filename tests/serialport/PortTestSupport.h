// What the tests of the port on a live line share: the room given on top of a deadline, the
// bound on what the port may keep buffered, the time a step took, waiting until the port's
// descriptor has something to read, and opening the port from a second process. Plain
// functions; call them from the thread that owns the port.
#pragma once

#include <chrono>
#include <cstddef>
#include <poll.h>
#include <string>

#include "platform/serialport/CSerialComms.h"
#include "serialport/ForkedChild.h"

// Room for a loaded machine (sanitizers, tests in parallel) on top of a deadline; a wait that
// runs per character instead of per line overshoots it by far.
inline constexpr long kMarginMs = 1500;
inline constexpr std::size_t kBufferBound = CSerialComms::kMaxLineLength + 512;

inline long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Until the port's descriptor has something to read, so that a test does not race the line.
inline bool WaitUntilReadable(const CSerialComms& port, int nMilliseconds) {
  struct pollfd entry {
    port.m_hFile, POLLIN, 0
  };
  return ::poll(&entry, 1, nMilliseconds) == 1;
}

// Opens the port of pszKey from a forked child, as another program on the machine would: the
// exit code is 0 when the port was refused and 1 when it opened; the report is the failure.
// Use under ASSERT_NO_FATAL_FAILURE.
inline void OpenFromAnotherProcess(const char* pszKey, CForkedChildOutcome& outcome) {
  RunInForkedChild(
      [pszKey](std::string& strReport) {
        CSerialComms other(pszKey, 0);
        const BOOL bOpened = other.OpenSerialPort();
        strReport = other.GetLastFailure().GetString();
        return bOpened ? 1 : 0;
      },
      outcome);
}
