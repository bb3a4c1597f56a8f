#pragma once
// A small seedable generator (SplitMix64) with its own range mapping, so that a
// seed yields the same data with any standard library.
#include <cstdint>
#include <string_view>

namespace ostrel::sim {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  uint64_t below(uint64_t n) { return next() % n; }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

// A stable hash of a text mixed with a seed (FNV-1a, then one SplitMix64 step).
inline uint64_t stableHash(uint64_t seed, std::string_view text) {
  uint64_t h = 0xCBF29CE484222325ULL ^ seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  return Rng(h).next();
}

}  // namespace ostrel::sim
