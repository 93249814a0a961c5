// Texts the file access library's messages share. Internal to the library; any thread.
#pragma once

#include <cstring>
#include <string>

// The system's reason for an errno, thread-safe (the GNU strerror_r may answer with a text of its
// own instead of the buffer).
inline std::string OsReason(int nError) {
  char buffer[256] = {};
  return ::strerror_r(nError, buffer, sizeof buffer);
}
