// A tiny program for the clock tests: prints the first reading of the millisecond clock, and the
// reading after a 100 ms sleep, so that a test can see what TREVORA_CLOCK_START did in a fresh
// process. Output: "<first> <after>" and a line feed.

#include <cstdio>

#include "platform/mfc/Clock.h"

int main() {
  const DWORD dwFirst = timeGetTime();
  Sleep(100);
  const DWORD dwAfter = timeGetTime();
  std::printf("%u %u\n", static_cast<unsigned>(dwFirst), static_cast<unsigned>(dwAfter));
  return 0;
}
