#pragma once
// The free pages a writer starts from: the stored free list, or, when the
// file stores none, every page below the high-water mark that the tree does
// not use.
#include "common/result.h"

namespace ostrel::storage::kvstore::engine {

struct DBState;

// Fills `db.freePages` (and the stored list's overflow). Returns whether the
// list was rebuilt and still has to be stored.
[[nodiscard]] Result<bool> loadFreePages(DBState& db);

}  // namespace ostrel::storage::kvstore::engine
