// The commit side of a bucket: rebalance after deletes, then write nested
// buckets first, so each parent entry gets the child's new root or inline
// image before the parent's own pages are written.
#include <algorithm>
#include <vector>

#include "storage/kvstore/engine/bucket.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/node.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

Status Bucket::rebalance() {
  std::vector<std::pair<Pgid, Node*>> loaded(nodes_.begin(), nodes_.end());
  std::sort(loaded.begin(), loaded.end());
  for (auto& [pgid, n] : loaded) OSTREL_CHECK(n->rebalance());
  for (auto& [name, child] : children_) OSTREL_CHECK(child->rebalance());
  return ok();
}

Result<bool> Bucket::spill() {
  for (auto& [name, child] : children_) {
    OSTREL_TRY(bool changed, child->spill());
    if (changed) OSTREL_CHECK(putEntry(name, child->entryValue()));
  }
  if (rootNode_ == nullptr) return false;

  if (!topLevel_ && inlineable()) {
    // A paged bucket small enough again: its whole tree is this one leaf.
    rootNode_->freePage();
    std::string image(rootNode_->size(), '\0');
    rootNode_->write(std::span(reinterpret_cast<uint8_t*>(image.data()), image.size()), 0, 0);
    header_.root = 0;
    OSTREL_CHECK(setInline(std::move(image)));
    return true;
  }
  OSTREL_CHECK(rootNode_->spill());
  while (rootNode_->parent() != nullptr) {
    rootNode_ = rootNode_->parent();
    OSTREL_CHECK(rootNode_->spill());
  }
  header_.root = rootNode_->pgid();
  inline_.clear();
  inlinePage_ = PageView();
  return true;
}

bool Bucket::inlineable() const {
  if (!rootNode_->isLeaf()) return false;
  for (const Inode& in : rootNode_->inodes()) {
    if ((in.flags & kBucketLeafFlag) != 0) return false;
  }
  return rootNode_->size() <= tx_->pageSize() / 4;
}

std::string Bucket::entryValue() const {
  std::string v(sizeof(BucketHeader), '\0');
  store(reinterpret_cast<uint8_t*>(v.data()), header_);
  if (header_.root == 0) v += inline_;
  return v;
}

Status Bucket::putEntry(std::string_view name, std::string_view value) {
  Cursor c(*this);
  OSTREL_TRY(bool found, c.seekLeaf(name));
  if (!found || !c.isBucket()) return corrupt("bucket entry missing at commit");
  OSTREL_TRY(Node * n, c.node());
  n->putValue(name, value, kBucketLeafFlag);
  return ok();
}

}  // namespace ostrel::storage::kvstore::engine
