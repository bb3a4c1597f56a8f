/*
 * Walks a bucket's tree with a stack of frames, one per level from the root page to the current
 * leaf, each holding the index taken there. The seeks and first() rebuild the stack from the root,
 * while next() steps the leaf index and lets settle() climb and descend again when a leaf runs
 * out. An empty stack means the end was passed.
 */
#include "storage/kvstore/engine/cursor.h"

#include <fmt/format.h>

#include <algorithm>

#include "storage/kvstore/engine/bucket.h"
#include "storage/kvstore/engine/errors.h"

namespace ostrel::storage::kvstore::engine {

namespace {

// Far beyond any real tree; a damaged file that loops back to an ancestor
// stops here.
constexpr size_t kMaxDepth = 64;

}  // namespace

// Searches the loaded node when there is one, otherwise the page, so changes held in nodes are
// seen. The result equals the entry count when every key is smaller.
size_t NodeRef::lowerBound(std::string_view key, bool* exact) const {
  if (node == nullptr) return page.lowerBound(key, exact);
  const auto& in = node->inodes();
  auto it = std::lower_bound(in.begin(), in.end(), key,
                             [](const Inode& e, std::string_view k) { return std::string_view(e.key) < k; });
  *exact = it != in.end() && it->key == key;
  return static_cast<size_t>(it - in.begin());
}

Status Cursor::push(Pgid pgid) {
  if (stack_.size() >= kMaxDepth) return corrupt(fmt::format("page {}: tree deeper than {} levels", pgid, kMaxDepth));
  OSTREL_TRY(NodeRef ref, bucket_->ref(pgid));
  stack_.push_back(Frame{pgid, ref, 0});
  return ok();
}

Status Cursor::descendFirst() {
  while (!top().ref.isLeaf()) {
    if (top().ref.count() == 0) return corrupt(fmt::format("page {}: branch without elements", top().pgid));
    OSTREL_CHECK(push(top().ref.child(top().index)));
  }
  return ok();
}

// From a leaf position, moves forward to the first entry at or after it,
// skipping leaves that are empty.
Result<bool> Cursor::settle() {
  while (!stack_.empty()) {
    if (top().index < top().ref.count()) return true;
    // Drops the used-up leaf, then each branch already at its last child, so the branch left on
    // top has a next child.
    stack_.pop_back();
    while (!stack_.empty() && stack_.back().index + 1 >= stack_.back().ref.count()) stack_.pop_back();
    if (stack_.empty()) break;
    stack_.back().index++;
    OSTREL_CHECK(descendFirst());
  }
  return false;
}

Result<bool> Cursor::first() {
  stack_.clear();
  OSTREL_CHECK(push(bucket_->rootPgid()));
  OSTREL_CHECK(descendFirst());
  return settle();
}

Result<bool> Cursor::next() {
  if (stack_.empty()) return false;
  // May step one past the leaf's last entry; settle() then moves to the next leaf.
  stack_.back().index++;
  return settle();
}

Result<bool> Cursor::seek(std::string_view key) {
  OSTREL_TRY(bool exact, seekLeaf(key));
  (void)exact;
  return settle();
}

Result<bool> Cursor::seekLeaf(std::string_view key) {
  stack_.clear();
  OSTREL_CHECK(push(bucket_->rootPgid()));
  bool exact = false;
  while (!top().ref.isLeaf()) {
    if (top().ref.count() == 0) return corrupt(fmt::format("page {}: branch without elements", top().pgid));
    // With branch keys b, f, m, a search for g gives index 2 and steps back to 1, the child
    // starting at f. A key before b stays at index 0.
    size_t i = top().ref.lowerBound(key, &exact);
    // A branch element covers the keys from its own up to the next one's.
    if (!exact && i > 0) --i;
    stack_.back().index = i;
    OSTREL_CHECK(push(top().ref.child(i)));
  }
  stack_.back().index = top().ref.lowerBound(key, &exact);
  return exact;
}

Result<Node*> Cursor::node() {
  Node* n = nullptr;
  for (Frame& f : stack_) {
    // Goes from the root down because each node is loaded with its parent, null for the root.
    OSTREL_TRY(n, bucket_->node(f.pgid, n));
    f.ref.node = n;
  }
  if (n == nullptr) return corrupt("cursor: no position");
  return n;
}

}  // namespace ostrel::storage::kvstore::engine
