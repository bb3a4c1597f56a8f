#pragma once
// How large the file is kept for a given number of bytes in use: 32 KiB,
// doubling up to 1 GiB, then whole GiB rounded up to a multiple of the page
// size. Files written by earlier versions follow the same steps.
#include <cstdint>

namespace ostrel::storage::kvstore::engine {

constexpr uint64_t fileSizeFor(uint64_t inUse, uint64_t pageSize) {
  constexpr uint64_t kMin = 32 * 1024;
  constexpr uint64_t kStep = 1ULL << 30;
  for (uint64_t size = kMin; size <= kStep; size *= 2) {
    if (inUse <= size) return size;
  }
  uint64_t size = (inUse + kStep - 1) / kStep * kStep;
  return (size + pageSize - 1) / pageSize * pageSize;
}

static_assert(fileSizeFor(16384, 4096) == 32768);
static_assert(fileSizeFor(32769, 4096) == 65536);
static_assert(fileSizeFor((1ULL << 30) + 1, 4096) == 2ULL << 30);

}  // namespace ostrel::storage::kvstore::engine
