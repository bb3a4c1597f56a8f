// Rebalancing after deletes: a node that fell below a quarter page (or below
// its minimum number of elements) is merged into a sibling, an empty node is
// removed, and a root branch with a single child is replaced by that child.
#include <vector>

#include "storage/kvstore/engine/bucket.h"
#include "storage/kvstore/engine/node.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

Status Node::rebalance() {
  if (!unbalanced_ || dead_) return ok();
  unbalanced_ = false;
  const size_t threshold = bucket_->tx().pageSize() / 4;
  if (size() > threshold && inodes_.size() > minKeys()) return ok();

  if (parent_ == nullptr) return collapseRoot();

  Node* parent = parent_;
  if (inodes_.empty()) {
    parent->removeChild(this);
    freePage();
    return parent->rebalance();
  }
  // A branch with a single child has no sibling to merge with; it is left as
  // it is (only a damaged tree has one below the root).
  if (parent->inodes_.size() < 2) return ok();

  const size_t index = parent->childIndex(this);
  if (index >= parent->inodes_.size()) return ok();
  if (index == 0) {
    OSTREL_TRY(Node * next, parent->childAt(1));
    absorb(next);
    parent->removeChild(next);
    next->freePage();
  } else {
    OSTREL_TRY(Node * prev, parent->childAt(index - 1));
    prev->absorb(this);
    parent->removeChild(this);
    freePage();
  }
  return parent->rebalance();
}

Status Node::collapseRoot() {
  if (leaf_ || inodes_.size() != 1) return ok();
  OSTREL_TRY(Node * child, childAt(0));
  leaf_ = child->leaf_;
  inodes_ = std::move(child->inodes_);
  children_ = std::move(child->children_);
  for (Node* c : children_) c->parent_ = this;
  child->parent_ = nullptr;
  child->dead_ = true;
  child->freePage();
  // The new contents may themselves be a lone child.
  unbalanced_ = true;
  return rebalance();
}

// Appends the elements of the next sibling; its loaded children move along.
void Node::absorb(Node* sibling) {
  for (Node* c : sibling->children_) {
    c->parent_ = this;
    children_.push_back(c);
  }
  sibling->children_.clear();
  for (Inode& in : sibling->inodes_) inodes_.push_back(std::move(in));
  sibling->inodes_.clear();
}

}  // namespace ostrel::storage::kvstore::engine
