/*
 * Keeps an atomic count of open streams and, when verbose, prints each change with the count that
 * the same atomic step returned.
 */
#include "sila/CStreamCounter.h"

#include <cstdio>

void CStreamCounter::Opened(const std::string& sName) {
  const int nOpen = ++m_nOpen;
  if (m_bVerbose) {
    std::fprintf(stderr, "trevora-sila: stream %s opened (%d open)\n", sName.c_str(), nOpen);
    std::fflush(stderr);
  }
}

void CStreamCounter::Closed(const std::string& sName) {
  const int nOpen = --m_nOpen;
  if (m_bVerbose) {
    std::fprintf(stderr, "trevora-sila: stream %s closed (%d open)\n", sName.c_str(), nOpen);
    std::fflush(stderr);
  }
}
