// What a fuzz target does when the code under test breaks one of its promises: says which, and
// where, on stderr, and aborts, so that libFuzzer keeps the input and the test suite fails.
// Any thread.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzFailure(const char* pszWhat, const char* pszFile, int nLine) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", pszFile, nLine, pszWhat);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition)                      \
  do {                                             \
    if (!(condition)) {                            \
      FuzzFailure(#condition, __FILE__, __LINE__); \
    }                                              \
  } while (false)
