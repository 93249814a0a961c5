// CSerialDeadline: the end of one wait of the port library, on the monotonic clock, so that a
// change of the wall clock or a line that keeps dribbling cannot stretch it. A value type;
// any thread. A deferred one starts its time at its first question (Passed, Remaining...), so
// that a call that never has to wait (a write the port takes at once) never reads the clock;
// it belongs to the one call that made it.
#pragma once

#include <chrono>
#include <climits>

#include "platform/mfc/AfxTypes.h"

class CSerialDeadline {
 public:
  explicit CSerialDeadline(DWORD dwMilliseconds)
      : m_end(std::chrono::steady_clock::now() + Duration(dwMilliseconds)), m_dwDeferred(0), m_bStarted(true) {}

  struct Deferred {};
  CSerialDeadline(DWORD dwMilliseconds, Deferred) : m_dwDeferred(dwMilliseconds), m_bStarted(false) {}

  bool Passed() const { return std::chrono::steady_clock::now() >= End(); }

  // Rounded up, so that a poll never wakes before the deadline and loops for nothing.
  int RemainingMilliseconds() const {
    if (!m_bStarted) {
      // The first question of a deferred deadline starts it: all of it is left.
      End();
      return m_dwDeferred > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(m_dwDeferred);
    }
    const auto left = End() - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

 private:
  static std::chrono::milliseconds Duration(DWORD dwMilliseconds) {
    return std::chrono::milliseconds(static_cast<long long>(dwMilliseconds));
  }

  std::chrono::steady_clock::time_point End() const {
    if (!m_bStarted) {
      m_end = std::chrono::steady_clock::now() + Duration(m_dwDeferred);
      m_bStarted = true;
    }
    return m_end;
  }

  mutable std::chrono::steady_clock::time_point m_end;
  DWORD m_dwDeferred;
  mutable bool m_bStarted;
};
