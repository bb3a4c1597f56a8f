/*
 * Starts and ends transactions and gives them pages. A writer holds the writer lock from
 * construction to end(), while metaMu is held only briefly to copy the meta and to keep the list
 * of readers. Stored pages are read through pageRun() into cache_, and new ones are built in
 * dirty_ until the commit writes them. rollback() puts the free list back before end() lets the
 * next writer in.
 */
#include "storage/kvstore/engine/tx.h"

#include <fmt/format.h>

#include <algorithm>

#include "storage/kvstore/engine/db_state.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/node.h"

namespace ostrel::storage::kvstore::engine {

Tx::Tx(DBState& db, bool writable) : db_(db), writable_(writable), pageSize_(db.pageSize) {
  if (writable_) {
    writerLock_ = std::unique_lock(db_.writer);
    std::lock_guard lock(db_.metaMu);
    meta_ = db_.meta;
    // Pages freed by transaction T may be read by snapshots older than T;
    // once every open reader is at T or later they can be reused.
    db_.freePages.release(db_.readers.empty() ? meta_.txid : *db_.readers.begin());
    // Copied after the release, so a rollback undoes this transaction's allocations and frees but
    // keeps the released pages.
    freeAtBegin_ = db_.freePages;
    meta_.txid += 1;
  } else {
    std::lock_guard lock(db_.metaMu);
    meta_ = db_.meta;
    db_.readers.insert(meta_.txid);
  }
  // Fixed here because allocate() raises meta_.pgid for pages that are not yet in the file.
  readLimit_ = meta_.pgid;
  root_ = std::make_unique<Bucket>(*this, BucketHeader{meta_.root, meta_.sequence});
}

Tx::~Tx() {
  if (open_) rollback();
}

void Tx::rollback() {
  if (!open_) return;
  if (writable_) db_.freePages = freeAtBegin_;
  end();
}

void Tx::end() {
  open_ = false;
  if (writable_) {
    writerLock_.unlock();
  } else {
    std::lock_guard lock(db_.metaMu);
    db_.readers.erase(db_.readers.find(meta_.txid));
  }
  // Buckets and nodes stay until destruction so that handles to them fail
  // with ErrTxClosed instead of dangling; the page data goes now.
  cache_.clear();
  dirty_.clear();
}

Result<std::span<const uint8_t>> Tx::pageRun(Pgid id) {
  if (!open_) return ErrTxClosed;
  if (auto it = cache_.find(id); it != cache_.end()) return std::span<const uint8_t>(it->second);
  if (id < 2 || id >= readLimit_) {
    return corrupt(fmt::format("page {}: outside the pages in use (2 to {})", id, readLimit_ - 1));
  }
  std::vector<uint8_t> buf(pageSize_);
  OSTREL_CHECK(db_.file.readAt(buf, id * pageSize_));
  const auto header = load<PageHeader>(buf.data());
  if (header.id != id) return corrupt(fmt::format("page {}: header names page {}", id, header.id));
  // With id 5 and a limit of 8, up to 2 overflow pages fit (6 and 7). The id is below the limit
  // here, so the subtraction cannot wrap.
  if (header.overflow >= readLimit_ - id) {
    return corrupt(fmt::format("page {}: {} overflow pages run past the pages in use", id, header.overflow));
  }
  if (header.overflow > 0) {
    buf.resize((uint64_t{header.overflow} + 1) * pageSize_);
    OSTREL_CHECK(db_.file.readAt(std::span(buf).subspan(pageSize_), (id + 1) * pageSize_));
  }
  // Rehashing an unordered_map does not move its elements, so spans handed out earlier stay valid
  // until end() clears the cache.
  auto& stored = cache_[id] = std::move(buf);
  return std::span<const uint8_t>(stored);
}

Result<PageView> Tx::page(Pgid id) {
  OSTREL_TRY(std::span<const uint8_t> run, pageRun(id));
  return PageView::parse(run, fmt::format("page {}", id));
}

Result<Tx::Allocation> Tx::allocate(size_t pages) {
  Pgid id = db_.freePages.allocate(pages);
  // 0 means that no free run was found, so the pages come from the end: with pgid 20, 3 pages get
  // id 20 and pgid becomes 23.
  if (id == 0) {
    id = meta_.pgid;
    meta_.pgid += pages;
  }
  auto& run = dirty_[id];
  run.assign(pages * pageSize_, 0);
  return Allocation{id, run};
}

void Tx::free(Pgid id, uint32_t overflow) { db_.freePages.free(meta_.txid, id, size_t{overflow} + 1); }

Node* Tx::newNode(Bucket* bucket, bool leaf, Node* parent) {
  // The transaction owns the node. Growth of nodes_ moves the unique_ptrs, not the nodes, so the
  // raw pointer holds until destruction.
  nodes_.push_back(std::make_unique<Node>(bucket, leaf, parent));
  return nodes_.back().get();
}

}  // namespace ostrel::storage::kvstore::engine
