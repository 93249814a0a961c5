// How the fuzz targets that feed a line or a socket cut their input into chunks and pauses: a
// small generator seeded from four bytes of the input, so that one input always gives the same
// chunks. A value type; each thread its own.
#pragma once

#include <cstddef>
#include <cstdint>

class CChunkDice {
 public:
  explicit CChunkDice(std::uint32_t nSeed) : m_nState(nSeed * 2654435761U + 1U) {}
  std::uint32_t Next() {
    m_nState ^= m_nState << 13;
    m_nState ^= m_nState >> 17;
    m_nState ^= m_nState << 5;
    return m_nState;
  }

 private:
  std::uint32_t m_nState;
};

// The seed in the four bytes at p (little-endian).
inline std::uint32_t ChunkSeed(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
