#pragma once
// A branch or leaf page loaded into memory to be changed by a write
// transaction. Nodes own copies of their keys and values; at commit they are
// rebalanced, split to fit pages and written to newly allocated pages
// (copy-on-write), and the pages they came from are freed.
//
// Nodes live in their transaction's arena and are reached through their
// bucket; none survives the transaction.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "storage/kvstore/engine/page_layout.h"

namespace ostrel::storage::kvstore::engine {

class Bucket;
class PageView;

// One element: a key with its value (leaf) or child page (branch).
struct Inode {
  uint32_t flags = 0;  // leaf element flags
  Pgid pgid = 0;       // branch child
  std::string key;
  std::string value;
};

class Node {
 public:
  Node(Bucket* bucket, bool leaf, Node* parent) : bucket_(bucket), leaf_(leaf), parent_(parent) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Copies the elements of a parsed page; remembers where it came from.
  void read(const PageView& page, Pgid pgid);
  // Writes the page image: header, elements, then each key followed by its value.
  void write(std::span<uint8_t> image, Pgid id, uint32_t overflow) const;

  bool isLeaf() const { return leaf_; }
  Node* parent() const { return parent_; }
  Pgid pgid() const { return pgid_; }
  uint32_t overflow() const { return overflow_; }
  const std::vector<Inode>& inodes() const { return inodes_; }
  // Bytes the page image takes: header plus elements, keys and values.
  size_t size() const;
  // Pages of size `pageSize` the image needs.
  size_t pageCount(size_t pageSize) const;

  // Leaf: inserts or replaces `key`.
  void putValue(std::string_view key, std::string_view value, uint32_t flags);
  // Leaf: removes `key` if present.
  void del(std::string_view key);
  // Branch: repoints the element of child page `oldPgid` (or, for a new child,
  // inserts one) at `pgid` with separator `key`.
  void setChild(Pgid oldPgid, std::string_view key, Pgid pgid);

  // Commit steps, in this order: merge nodes left too small by deletes, then
  // write every node (children first) to new pages.
  [[nodiscard]] Status rebalance();
  [[nodiscard]] Status spill();

  // Attaches a child loaded by the bucket.
  void adoptChild(Node* child) { children_.push_back(child); }
  // Frees the page the node was read from (if any) for this transaction.
  void freePage();

 private:
  size_t minKeys() const { return leaf_ ? 1 : 2; }
  size_t elementSize(size_t i) const;
  size_t childIndex(const Node* child) const;
  [[nodiscard]] Result<Node*> childAt(size_t i);
  void removeChild(Node* child);
  void absorb(Node* sibling);
  [[nodiscard]] Status collapseRoot();
  size_t splitIndex(size_t pageSize) const;
  Node* splitOff(size_t index);

  Bucket* bucket_;
  bool leaf_;
  Node* parent_;
  std::vector<Node*> children_;  // loaded children only
  std::vector<Inode> inodes_;
  Pgid pgid_ = 0;          // page read from; 0 for a new node
  uint32_t overflow_ = 0;  // of that page
  bool unbalanced_ = false;
  bool spilled_ = false;
  bool dead_ = false;  // merged away or removed: no longer part of the tree
};

}  // namespace ostrel::storage::kvstore::engine
