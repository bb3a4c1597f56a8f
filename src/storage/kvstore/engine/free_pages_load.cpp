/*
 * Fills the writer's free pages from the stored list, or by walking the tree and taking what it
 * does not reach. It reads through a read transaction, so the state's meta must be set first.
 */
#include "storage/kvstore/engine/free_pages_load.h"

#include <vector>

#include "storage/kvstore/engine/db_state.h"
#include "storage/kvstore/engine/freelist_page.h"
#include "storage/kvstore/engine/reachable.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

Result<bool> loadFreePages(DBState& db) {
  Tx tx(db, false);
  const Meta& meta = tx.meta();
  if (meta.freelist != kNoFreelist) {
    OSTREL_TRY(std::span<const uint8_t> run, tx.pageRun(meta.freelist));
    OSTREL_TRY(std::vector<Pgid> ids, decodeFreelist(run, meta.pgid));
    db.freePages.reset(std::move(ids));
    db.freelistOverflow = load<PageHeader>(run.data()).overflow;
    return false;
  }
  OSTREL_TRY(std::vector<bool> used, reachablePages(tx));
  std::vector<Pgid> ids;
  // Starts at 2 because pages 0 and 1 are the two meta pages.
  for (Pgid p = 2; p < meta.pgid; ++p) {
    if (!used[p]) ids.push_back(p);
  }
  db.freePages.reset(std::move(ids));
  return true;
}

}  // namespace ostrel::storage::kvstore::engine
