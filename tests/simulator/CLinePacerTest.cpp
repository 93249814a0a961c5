#include "simulator/CLinePacer.h"

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;
using TimePoint = CLinePacer::TimePoint;

const TimePoint t0 = TimePoint{} + 1000s;

TEST(LinePacer, ByteTimeIsTenBitsAtTheBaudRate) {
  CLinePacer pacer;
  EXPECT_EQ(pacer.GetByteTime(), 0ns);
  pacer.SetBaudRate(9600);
  EXPECT_EQ(pacer.GetByteTime(), 1041666ns);
  pacer.SetBaudRate(115200);
  EXPECT_EQ(pacer.GetByteTime(), 86805ns);
}

TEST(LinePacer, OffSendsEverythingAtOnce) {
  CLinePacer pacer;
  EXPECT_EQ(pacer.GetNextByteDue(t0), t0);
  EXPECT_EQ(pacer.CountBytesDue(t0, t0, 500), 500u);
  EXPECT_EQ(pacer.CountBytesDue(t0 + 1ms, t0, 500), 0u) << "not before its time";
}

// Each byte written late by a varying amount: the due time of byte k must still be
// t0 + k * 10 / 9600 s exactly, so lateness never adds up over a long answer.
TEST(LinePacer, DueTimesCountFromTheBurstStartNotFromTheLastWrite) {
  CLinePacer pacer;
  pacer.SetBaudRate(9600);
  const TimePoint tNotBefore = t0;
  for (std::uint64_t k = 0; k < 2000; ++k) {
    const TimePoint tDue = pacer.GetNextByteDue(tNotBefore);
    const auto tExpected = t0 + std::chrono::nanoseconds(k * 10'000'000'000ull / 9600);
    ASSERT_EQ(tDue, tExpected) << "byte " << k;
    const TimePoint tWoken = tDue + std::chrono::microseconds(k % 7 * 90);  // late, but less than a byte
    ASSERT_EQ(pacer.CountBytesDue(tNotBefore, tWoken, 1), 1u);
    pacer.OnBytesWritten(tNotBefore, 1);
  }
  EXPECT_EQ(pacer.GetLineFreeAt(), t0 + std::chrono::nanoseconds(2000ull * 10'000'000'000ull / 9600));
}

TEST(LinePacer, LateWakeCatchesUpWithEveryByteDue) {
  CLinePacer pacer;
  pacer.SetBaudRate(9600);
  EXPECT_EQ(pacer.CountBytesDue(t0, t0, 100), 1u);
  // 10.4 ms late: bytes 0 to 10 are due (byte 10 at 10.41666 ms).
  EXPECT_EQ(pacer.CountBytesDue(t0, t0 + 10417us, 100), 11u);
  EXPECT_EQ(pacer.CountBytesDue(t0, t0 + 10416us, 100), 10u);
  EXPECT_EQ(pacer.CountBytesDue(t0, t0 + 10s, 4), 4u) << "never more than wanted";
  pacer.OnBytesWritten(t0, 11);
  EXPECT_EQ(pacer.GetNextByteDue(t0), t0 + 11458333ns);
  EXPECT_EQ(pacer.CountBytesDue(t0, t0 + 11458332ns, 100), 0u);
}

TEST(LinePacer, IdleLineStartsANewBurst) {
  CLinePacer pacer;
  pacer.SetBaudRate(9600);
  pacer.OnBytesWritten(t0, 4);  // line free at t0 + 4.17 ms
  const TimePoint tLater = t0 + 50ms;
  EXPECT_EQ(pacer.GetNextByteDue(tLater), tLater);
  EXPECT_EQ(pacer.CountBytesDue(tLater, tLater, 10), 1u) << "no burst of bytes after an idle line";
  // Bytes wanted before the line is free wait for it.
  EXPECT_EQ(pacer.GetNextByteDue(t0 + 1ms), t0 + 4166666ns);
}

TEST(LinePacer, LongBurstsStayExact) {
  CLinePacer pacer;
  pacer.SetBaudRate(9600);
  // 30 s of line time written in pieces: re-basing every 10 s loses nothing.
  for (int i = 0; i < 288; ++i) pacer.OnBytesWritten(t0, 100);
  EXPECT_EQ(pacer.GetLineFreeAt(), t0 + 30s);
  EXPECT_EQ(pacer.GetNextByteDue(t0), t0 + 30s);
}

TEST(LinePacer, ChangingTheRateStartsAgain) {
  CLinePacer pacer;
  pacer.SetBaudRate(9600);
  pacer.OnBytesWritten(t0, 100);
  pacer.SetBaudRate(300);
  EXPECT_EQ(pacer.GetNextByteDue(t0 + 1ms), t0 + 1ms);
  EXPECT_EQ(pacer.GetByteTime(), 33333333ns);
}
}  // namespace
