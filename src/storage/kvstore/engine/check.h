#pragma once
// Consistency check of a snapshot: every page of the tree reachable once,
// free pages not reachable, every page below the high-water mark either used,
// free or holding the free list, keys ascending within pages and inside the
// range their parents give them, branch keys equal to their child's first
// key, all leaves of a tree at one depth, bucket entries well formed.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace ostrel::storage::kvstore::engine {

class Tx;

struct CheckReport {
  std::vector<std::string> problems;  // empty when the file is sound
  uint64_t pages = 0;                 // high-water mark
  uint64_t usedPages = 0;             // reachable from the tree
  uint64_t freePages = 0;
  uint64_t freelistPages = 0;
  uint64_t buckets = 0;  // nested buckets, the top-level one not counted
  uint64_t keys = 0;     // values, bucket entries not counted

  bool sound() const { return problems.empty(); }
};

// Fails only when the transaction is closed; damage is reported as problems.
[[nodiscard]] Result<CheckReport> check(Tx& tx);

}  // namespace ostrel::storage::kvstore::engine
