// Writing changed nodes at commit: children first, so a parent records the
// new page numbers of its children before it is written itself. A node too
// large for a page is split into several about half a page each (a single
// large element keeps a page run of its own with overflow pages); when the
// root splits, a new root branch is created above it.
#include <algorithm>
#include <iterator>

#include "storage/kvstore/engine/bucket.h"
#include "storage/kvstore/engine/node.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

Status Node::spill() {
  if (spilled_) return ok();
  std::vector<Node*> kids = children_;
  std::sort(kids.begin(), kids.end(), [this](const Node* a, const Node* b) { return childIndex(a) < childIndex(b); });
  for (Node* c : kids) OSTREL_CHECK(c->spill());
  children_.clear();

  Tx& tx = bucket_->tx();
  const size_t pageSize = tx.pageSize();
  std::vector<Node*> pieces{this};
  for (Node* n = this;;) {
    const size_t index = n->splitIndex(pageSize);
    if (index == 0) break;
    n = n->splitOff(index);
    pieces.push_back(n);
  }
  for (Node* n : pieces) {
    const Pgid old = n->pgid_;
    n->freePage();
    OSTREL_TRY(Tx::Allocation alloc, tx.allocate(n->pageCount(pageSize)));
    n->write(alloc.run, alloc.id, static_cast<uint32_t>(alloc.run.size() / pageSize - 1));
    n->pgid_ = alloc.id;
    n->spilled_ = true;
    if (n->parent_ != nullptr) {
      n->parent_->setChild(old, n->inodes_.empty() ? std::string_view() : n->inodes_.front().key, alloc.id);
    }
  }
  return ok();
}

// Where to cut off the elements that follow the first piece; 0 when the node
// fits or cannot be split.
size_t Node::splitIndex(size_t pageSize) const {
  const size_t n = inodes_.size();
  if (n < 2 * minKeys()) return 0;
  if (size() <= pageSize && n <= kMaxElementsPerPage) return 0;
  const size_t threshold = pageSize / 2;
  size_t sz = kPageHeaderSize;
  for (size_t i = 0; i < n - minKeys(); ++i) {
    const size_t e = elementSize(i);
    if (i >= minKeys() && (sz + e > threshold || i >= kMaxElementsPerPage)) return i;
    sz += e;
  }
  return n - minKeys();
}

Node* Node::splitOff(size_t index) {
  Tx& tx = bucket_->tx();
  if (parent_ == nullptr) {
    parent_ = tx.newNode(bucket_, false, nullptr);
    parent_->children_.push_back(this);
  }
  Node* next = tx.newNode(bucket_, leaf_, parent_);
  parent_->children_.push_back(next);
  next->inodes_.assign(std::make_move_iterator(inodes_.begin() + static_cast<ptrdiff_t>(index)),
                       std::make_move_iterator(inodes_.end()));
  inodes_.resize(index);
  return next;
}

}  // namespace ostrel::storage::kvstore::engine
