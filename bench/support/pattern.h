#pragma once
// The byte stream behind the bench server's /bytes/N: a fixed-period pattern,
// so that a client can check every byte it received without a copy of the file.
#include <cstddef>
#include <cstdint>

namespace ostrel::bench {

// One memfd of this size holds a period; sendfile cycles through it, so a
// download of any length costs the server no more memory.
inline constexpr uint64_t kPatternPeriod = 64ull << 20;

inline uint8_t patternByte(uint64_t offset) {
  uint64_t i = offset % kPatternPeriod;
  return static_cast<uint8_t>((i * 0x9E3779B97F4A7C15ull) >> 56);
}

}  // namespace ostrel::bench
