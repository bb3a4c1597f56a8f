#pragma once
// Which pages a writer may reuse. Pages freed by a transaction stay pending
// until no reader that could still see them is open; only then do they join
// the free pages that allocation hands out. Copyable, so a write transaction
// restores the state it began with when it rolls back. Not thread-safe: only
// the one writer touches it.
#include <cstddef>
#include <map>
#include <vector>

#include "storage/kvstore/engine/page_layout.h"

namespace ostrel::storage::kvstore::engine {

class FreePages {
 public:
  // Everything in `ids` free, nothing pending.
  void reset(std::vector<Pgid> ids);

  // The first run of `n` consecutive free pages, taken out of the free set;
  // 0 when there is none.
  [[nodiscard]] Pgid allocate(size_t n);

  // Pages [first, first + n) freed by transaction `tx`.
  void free(TxId tx, Pgid first, size_t n);

  // Pending pages of transactions up to and including `upTo` become free.
  void release(TxId upTo);

  // Free and pending pages, ascending, each once: what the stored list holds.
  std::vector<Pgid> all() const;
  // An upper bound of all().size(), cheap.
  size_t countUpperBound() const;

  const std::vector<Pgid>& freeIds() const { return free_; }

 private:
  std::vector<Pgid> free_;  // ascending
  std::map<TxId, std::vector<Pgid>> pending_;
};

}  // namespace ostrel::storage::kvstore::engine
