// Bytes on a Telnet connection, as the tests of the RFC 2217 transport write them: from their
// numbers, and a unit sent again and again. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int n : values) {
    s.push_back(static_cast<char>(n));
  }
  return s;
}

inline std::string Repeated(const std::string& unit, std::size_t nTimes) {
  std::string bytes;
  bytes.reserve(unit.size() * nTimes);
  for (std::size_t i = 0; i < nTimes; ++i) {
    bytes += unit;
  }
  return bytes;
}
