#include "simulator/CLinePacer.h"

#include <algorithm>

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
}

void CLinePacer::SetBaudRate(int nBaud) {
  if (nBaud == m_nBaud) return;
  m_nBaud = nBaud > 0 ? nBaud : 0;
  m_bInBurst = false;
  m_nBurstBytes = 0;
}

std::chrono::nanoseconds CLinePacer::GetByteTime() const {
  if (m_nBaud == 0) return std::chrono::nanoseconds(0);
  return OffsetOfByte(1);
}

std::chrono::nanoseconds CLinePacer::OffsetOfByte(std::uint64_t nIndex) const {
  // Exact to the nanosecond for every index: bytes * bits * 1e9 / baud, in 64 bits because a
  // burst is re-based every m_nBaud bytes (every 10 s) in OnBytesWritten.
  const std::uint64_t nNumerator = nIndex * kBitsPerByte * static_cast<std::uint64_t>(kNanosecondsPerSecond);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nNumerator / static_cast<std::uint64_t>(m_nBaud)));
}

bool CLinePacer::StartsNewBurst(TimePoint tNotBefore) const { return !m_bInBurst || tNotBefore > GetLineFreeAt(); }

CLinePacer::TimePoint CLinePacer::GetNextByteDue(TimePoint tNotBefore) const {
  if (m_nBaud == 0 || StartsNewBurst(tNotBefore)) return tNotBefore;
  return m_tBurstStart + OffsetOfByte(m_nBurstBytes);
}

std::size_t CLinePacer::CountBytesDue(TimePoint tNotBefore, TimePoint tNow, std::size_t nWanted) const {
  const TimePoint tFirst = GetNextByteDue(tNotBefore);
  if (tNow < tFirst || nWanted == 0) return 0;
  if (m_nBaud == 0) return nWanted;
  const TimePoint tStart = StartsNewBurst(tNotBefore) ? tNotBefore : m_tBurstStart;
  const std::uint64_t nAlready = StartsNewBurst(tNotBefore) ? 0 : m_nBurstBytes;
  const auto nElapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(tNow - tStart).count();
  // Far behind (a stalled thread) every wanted byte is due; the cap keeps the product in range.
  const auto nElapsed = std::min<std::uint64_t>(static_cast<std::uint64_t>(nElapsedNs), 1'000'000'000'000ull);
  // Byte k is due once nElapsed >= OffsetOfByte(k) = floor(k * 1e10 / baud), that is for
  // k * 1e10 < (nElapsed + 1) * baud; nLastDue is the greatest such k.
  const std::uint64_t nScale = kBitsPerByte * static_cast<std::uint64_t>(kNanosecondsPerSecond);
  const std::uint64_t nLastDue = ((nElapsed + 1) * static_cast<std::uint64_t>(m_nBaud) - 1) / nScale;
  const std::uint64_t nDue = nLastDue + 1 > nAlready ? nLastDue + 1 - nAlready : 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(nDue, nWanted));
}

void CLinePacer::OnBytesWritten(TimePoint tNotBefore, std::size_t nBytes) {
  if (m_nBaud == 0 || nBytes == 0) return;
  if (StartsNewBurst(tNotBefore)) {
    m_bInBurst = true;
    m_tBurstStart = tNotBefore;
    m_nBurstBytes = 0;
  }
  m_nBurstBytes += nBytes;
  const auto nBaud = static_cast<std::uint64_t>(m_nBaud);
  while (m_nBurstBytes >= nBaud) {
    m_tBurstStart += OffsetOfByte(nBaud);
    m_nBurstBytes -= nBaud;
  }
}

CLinePacer::TimePoint CLinePacer::GetLineFreeAt() const {
  if (m_nBaud == 0 || !m_bInBurst) return TimePoint{};
  return m_tBurstStart + OffsetOfByte(m_nBurstBytes);
}
