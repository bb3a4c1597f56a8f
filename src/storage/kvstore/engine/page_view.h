#pragma once
// A read-only view of a branch or leaf page image (a page run on disk or the
// leaf image inside an inline bucket's value). `parse` checks every element
// against the image's bounds once, so the accessors never read outside it.
// The view does not own the bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "storage/kvstore/engine/page_layout.h"

namespace ostrel::storage::kvstore::engine {

class PageView {
 public:
  PageView() = default;

  // `where` names the image in errors ("page 7", "inline bucket").
  static Result<PageView> parse(std::span<const uint8_t> image, std::string_view where);

  Pgid id() const { return header_.id; }
  bool isLeaf() const { return header_.flags == kLeafPage; }
  size_t count() const { return header_.count; }
  uint32_t overflow() const { return header_.overflow; }
  std::span<const uint8_t> image() const { return image_; }

  std::string_view key(size_t i) const;
  // Leaf pages only.
  std::string_view value(size_t i) const;
  uint32_t elementFlags(size_t i) const;
  // Branch pages only.
  Pgid child(size_t i) const;

  // The first element whose key is not less than `key` (binary search; count()
  // when there is none), and whether it matches exactly.
  size_t lowerBound(std::string_view key, bool* exact) const;

 private:
  const uint8_t* element(size_t i) const { return image_.data() + kPageHeaderSize + i * kElementSize; }

  std::span<const uint8_t> image_;
  PageHeader header_{};
};

}  // namespace ostrel::storage::kvstore::engine
