#pragma once
// Either a loaded node (changed in this write transaction) or a page as
// stored: cursors read both the same way.
#include <cstddef>
#include <string_view>

#include "storage/kvstore/engine/node.h"
#include "storage/kvstore/engine/page_view.h"

namespace ostrel::storage::kvstore::engine {

struct NodeRef {
  const Node* node = nullptr;
  PageView page;

  bool isLeaf() const { return node != nullptr ? node->isLeaf() : page.isLeaf(); }
  size_t count() const { return node != nullptr ? node->inodes().size() : page.count(); }
  std::string_view key(size_t i) const { return node != nullptr ? node->inodes()[i].key : page.key(i); }
  std::string_view value(size_t i) const { return node != nullptr ? node->inodes()[i].value : page.value(i); }
  uint32_t flags(size_t i) const { return node != nullptr ? node->inodes()[i].flags : page.elementFlags(i); }
  Pgid child(size_t i) const { return node != nullptr ? node->inodes()[i].pgid : page.child(i); }

  // The first element whose key is not less than `key`; `exact` tells whether
  // it is equal.
  size_t lowerBound(std::string_view key, bool* exact) const;
};

}  // namespace ostrel::storage::kvstore::engine
