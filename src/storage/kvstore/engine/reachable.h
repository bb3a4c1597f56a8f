#pragma once
// Every page the current tree of a snapshot uses: the pages of the top-level
// bucket and of every nested bucket stored in pages, overflow pages included.
#include <vector>

#include "common/result.h"

namespace ostrel::storage::kvstore::engine {

class Tx;

// One flag per page below the high-water mark. A page reached twice makes the
// file corrupt.
[[nodiscard]] Result<std::vector<bool>> reachablePages(Tx& tx);

}  // namespace ostrel::storage::kvstore::engine
