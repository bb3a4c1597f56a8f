/*
 * Holds a page's elements in memory in key order, edits them and writes them back as a page image.
 * Loading copies the bytes, edits by key find their place by binary search, and a removal marks
 * the node for the later rebalance. Parents find their children's elements by page number, so a
 * node's old number must be used or saved before freePage clears it.
 */
#include "storage/kvstore/engine/node.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "storage/kvstore/engine/bucket.h"
#include "storage/kvstore/engine/page_view.h"
#include "storage/kvstore/engine/tx.h"

namespace ostrel::storage::kvstore::engine {

namespace {

auto lowerBound(std::vector<Inode>& inodes, std::string_view key) {
  return std::lower_bound(inodes.begin(), inodes.end(), key,
                          [](const Inode& in, std::string_view k) { return std::string_view(in.key) < k; });
}

}  // namespace

void Node::read(const PageView& page, Pgid pgid) {
  pgid_ = pgid;
  overflow_ = page.overflow();
  inodes_.clear();
  inodes_.reserve(page.count());
  for (size_t i = 0; i < page.count(); ++i) {
    Inode in;
    in.key = page.key(i);
    // leaf_ comes from the constructor and must match the page's type, since it picks which
    // element fields are read.
    if (leaf_) {
      in.flags = page.elementFlags(i);
      in.value = page.value(i);
    } else {
      in.pgid = page.child(i);
    }
    inodes_.push_back(std::move(in));
  }
}

void Node::write(std::span<uint8_t> image, Pgid id, uint32_t overflow) const {
  assert(image.size() >= size());
  store(image.data(), PageHeader{.id = id,
                                 .flags = leaf_ ? kLeafPage : kBranchPage,
                                 .count = static_cast<uint16_t>(inodes_.size()),
                                 .overflow = overflow});
  size_t data = kPageHeaderSize + inodes_.size() * kElementSize;
  for (size_t i = 0; i < inodes_.size(); ++i) {
    const Inode& in = inodes_[i];
    const size_t at = kPageHeaderSize + i * kElementSize;
    // Offsets count from the element itself. With two leaf elements data starts at 16 + 32 = 48,
    // so element 0 at 16 gets pos 32; if its key and value take 8 bytes, element 1 at 32 gets 56 -
    // 32 = 24.
    const auto pos = static_cast<uint32_t>(data - at);
    const auto ksize = static_cast<uint32_t>(in.key.size());
    if (leaf_) {
      store(image.data() + at, LeafElement{.flags = in.flags,
                                           .pos = pos,
                                           .ksize = ksize,
                                           .vsize = static_cast<uint32_t>(in.value.size())});
    } else {
      store(image.data() + at, BranchElement{.pos = pos, .ksize = ksize, .pgid = in.pgid});
    }
    std::memcpy(image.data() + data, in.key.data(), in.key.size());
    data += in.key.size();
    if (leaf_ && !in.value.empty()) {
      std::memcpy(image.data() + data, in.value.data(), in.value.size());
      data += in.value.size();
    }
  }
}

size_t Node::elementSize(size_t i) const {
  return kElementSize + inodes_[i].key.size() + (leaf_ ? inodes_[i].value.size() : 0);
}

size_t Node::size() const {
  size_t n = kPageHeaderSize;
  for (size_t i = 0; i < inodes_.size(); ++i) n += elementSize(i);
  return n;
}

// Rounds up: 4096 bytes at page size 4096 need 1 page, 4097 need 2.
size_t Node::pageCount(size_t pageSize) const { return (size() + pageSize - 1) / pageSize; }

void Node::putValue(std::string_view key, std::string_view value, uint32_t flags) {
  auto it = lowerBound(inodes_, key);
  if (it == inodes_.end() || it->key != key) {
    it = inodes_.insert(it, Inode{});
    it->key = key;
  }
  it->flags = flags;
  it->value = value;
}

void Node::del(std::string_view key) {
  auto it = lowerBound(inodes_, key);
  // A missing key changes nothing and does not mark the node for rebalance.
  if (it == inodes_.end() || it->key != key) return;
  inodes_.erase(it);
  unbalanced_ = true;
}

// Searches by old page number first because the child's first key may differ from the separator
// stored here. An oldPgid of 0 means a child without a page yet, such as a later piece of a split,
// which is placed by key.
void Node::setChild(Pgid oldPgid, std::string_view key, Pgid pgid) {
  if (oldPgid != 0) {
    auto it = std::find_if(inodes_.begin(), inodes_.end(), [&](const Inode& in) { return in.pgid == oldPgid; });
    if (it != inodes_.end()) {
      it->key = key;
      it->pgid = pgid;
      return;
    }
  }
  auto it = lowerBound(inodes_, key);
  if (it == inodes_.end() || it->key != key) {
    it = inodes_.insert(it, Inode{});
    it->key = key;
  }
  it->pgid = pgid;
}

size_t Node::childIndex(const Node* child) const {
  for (size_t i = 0; i < inodes_.size(); ++i) {
    if (inodes_[i].pgid == child->pgid_) return i;
  }
  return inodes_.size();
}

Result<Node*> Node::childAt(size_t i) { return bucket_->node(inodes_[i].pgid, this); }

// Finds the element through the child's pgid_, so it has to run before the child's freePage. The
// child is unlinked and marked dead, not deleted.
void Node::removeChild(Node* child) {
  const size_t i = childIndex(child);
  if (i < inodes_.size()) inodes_.erase(inodes_.begin() + static_cast<ptrdiff_t>(i));
  std::erase(children_, child);
  child->dead_ = true;
  unbalanced_ = true;
}

void Node::freePage() {
  // After the first call pgid_ is 0, so a second one does nothing.
  if (pgid_ == 0) return;
  bucket_->tx().free(pgid_, overflow_);
  bucket_->forget(this);
  pgid_ = 0;
}

}  // namespace ostrel::storage::kvstore::engine
