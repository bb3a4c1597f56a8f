// Commit of a write transaction. Pages that the previous state uses are never
// overwritten, and the meta page that makes the new state current is written
// only after everything it points to is on disk:
//   1. changed nodes to newly allocated pages,
//   2. the free list to newly allocated pages,
//   3. all new pages in ascending order, then a flush,
//   4. the meta into page (txid mod 2), then a flush.
// A failure at any step leaves the file describing the previous state.
#include <vector>

#include "storage/kvstore/engine/db_state.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/file_size.h"
#include "storage/kvstore/engine/freelist_page.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

Status Tx::commit() {
  if (!open_) return ErrTxClosed;
  if (!writable_) return ErrTxNotWritable;
  Status st = commitSteps();
  if (!st) {
    rollback();
    return st;
  }
  publish();
  end();
  return ok();
}

Status Tx::commitSteps() {
  OSTREL_CHECK(root_->rebalance());
  OSTREL_TRY(bool changed, root_->spill());
  if (changed) meta_.root = root_->rootPgid();
  OSTREL_CHECK(writeFreelist());
  OSTREL_CHECK(growFile());
  OSTREL_CHECK(writePages());
  Status st = writeMeta();
  if (!st) db_.metaUncertain = true;
  return st;
}

Status Tx::writeFreelist() {
  if (meta_.freelist != kNoFreelist) free(meta_.freelist, db_.freelistOverflow);
  // Allocation can only shrink the list, so pages sized before it suffice.
  const size_t pages = freelistPageCount(db_.freePages.countUpperBound(), pageSize_);
  OSTREL_TRY(Allocation alloc, allocate(pages));
  const std::vector<Pgid> ids = db_.freePages.all();
  encodeFreelist(alloc.id, ids, alloc.run, pageSize_);
  meta_.freelist = alloc.id;
  newFreelistOverflow_ = static_cast<uint32_t>(pages - 1);
  return ok();
}

Status Tx::growFile() {
  const uint64_t want = fileSizeFor(meta_.pgid * pageSize_, pageSize_);
  if (db_.fileSize >= want) return ok();
  OSTREL_CHECK(db_.file.grow(want));
  db_.fileSize = want;
  return ok();
}

Status Tx::writePages() {
  for (const auto& [id, run] : dirty_) OSTREL_CHECK(db_.file.writeAt(run, id * pageSize_));
  return db_.file.sync();
}

Status Tx::writeMeta() {
  std::vector<uint8_t> page(pageSize_, 0);
  encodeMetaPage(meta_, page);
  OSTREL_CHECK(db_.file.writeAt(page, metaPageFor(meta_.txid) * pageSize_));
  return db_.file.sync();
}

void Tx::publish() {
  std::lock_guard lock(db_.metaMu);
  db_.meta = meta_;
  db_.freelistOverflow = newFreelistOverflow_;
}

}  // namespace ostrel::storage::kvstore::engine
