#pragma once
// The first four pages of a new store: both meta pages (txid 0 and 1), an
// empty free list on page 2 and the empty top-level leaf on page 3.
#include <cstdint>

#include "common/result.h"
#include "storage/kvstore/engine/file.h"

namespace ostrel::storage::kvstore::engine {

// Writes the four pages at once and flushes them.
[[nodiscard]] Status initNewFile(File& file, uint32_t pageSize);

}  // namespace ostrel::storage::kvstore::engine
