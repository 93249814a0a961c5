// CSerialDeadline: the end of one wait of the port library, on the monotonic clock, so that a
// change of the wall clock or a line that keeps dribbling cannot stretch it. A value type;
// any thread.
#pragma once

#include <chrono>
#include <climits>

#include "platform/mfc/AfxTypes.h"

class CSerialDeadline {
 public:
  explicit CSerialDeadline(DWORD dwMilliseconds)
      : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(dwMilliseconds))) {}

  bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

  // Rounded up, so that a poll never wakes before the deadline and loops for nothing.
  int RemainingMilliseconds() const {
    const auto left = m_end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

 private:
  std::chrono::steady_clock::time_point m_end;
};
