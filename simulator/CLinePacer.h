// Paces the bytes the simulated TX-500 writes to the rate of a real line (10 bits a byte at the
// set baud rate, as 8N1 takes). Each byte's due time is counted from the start of the burst on a
// monotonic clock, so lateness in waking never adds up. Owned by the simulator's line thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class CLinePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  static constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

  // 0 switches pacing off. A change of rate starts a new burst.
  void SetBaudRate(int nBaud);
  int GetBaudRate() const { return m_nBaud; }

  // The time one byte takes on the line, rounded to the nanosecond; 0 when off.
  std::chrono::nanoseconds GetByteTime() const;

  // When the next byte may start, given that it may not start before tNotBefore. A byte that
  // finds the line idle starts a new burst at tNotBefore.
  TimePoint GetNextByteDue(TimePoint tNotBefore) const;

  // How many of nWanted bytes are due at tNow, catching up on any that are late.
  std::size_t CountBytesDue(TimePoint tNotBefore, TimePoint tNow, std::size_t nWanted) const;

  // Records that nBytes left, the first of them due at GetNextByteDue(tNotBefore).
  void OnBytesWritten(TimePoint tNotBefore, std::size_t nBytes);

  // When the last byte written has finished on the line.
  TimePoint GetLineFreeAt() const;

 private:
  bool StartsNewBurst(TimePoint tNotBefore) const;
  std::chrono::nanoseconds OffsetOfByte(std::uint64_t nIndex) const;

  int m_nBaud = 0;
  bool m_bInBurst = false;
  TimePoint m_tBurstStart{};
  std::uint64_t m_nBurstBytes = 0;  // bytes of the burst already written
};
