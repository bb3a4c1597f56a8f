/*
 * Reads keys, values and child numbers straight from a page image without copying. Parsing must
 * come first: it checks the page type, the element table and each element's extent, and the
 * accessors then compute addresses with no checks of their own, so an index must be below count().
 * The binary search also relies on the page's keys being in ascending order.
 */
#include "storage/kvstore/engine/page_view.h"

#include <fmt/format.h>

#include "storage/kvstore/engine/errors.h"

namespace ostrel::storage::kvstore::engine {

namespace {

std::string_view chars(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

}  // namespace

Result<PageView> PageView::parse(std::span<const uint8_t> image, std::string_view where) {
  if (image.size() < kPageHeaderSize) return corrupt(fmt::format("{}: truncated header", where));
  PageView v;
  v.image_ = image;
  v.header_ = load<PageHeader>(image.data());
  const uint16_t flags = v.header_.flags;
  if (flags != kBranchPage && flags != kLeafPage) {
    return corrupt(fmt::format("{}: page type 0x{:x} where a branch or leaf belongs", where, flags));
  }
  const uint64_t count = v.header_.count;
  if (kPageHeaderSize + count * kElementSize > image.size()) {
    return corrupt(fmt::format("{}: {} elements do not fit", where, count));
  }
  for (size_t i = 0; i < count; ++i) {
    const uint64_t at = kPageHeaderSize + i * kElementSize;
    uint64_t end = 0;
    if (flags == kLeafPage) {
      auto e = load<LeafElement>(image.data() + at);
      // Summed in 64 bits, so large 32-bit fields cannot wrap past the check. With at 16, pos
      // 4000, ksize 50 and vsize 40, end is 4106 and a 4096-byte image is rejected.
      end = at + e.pos + uint64_t{e.ksize} + e.vsize;
    } else {
      auto e = load<BranchElement>(image.data() + at);
      end = at + e.pos + uint64_t{e.ksize};
    }
    if (end > image.size()) return corrupt(fmt::format("{}: element {} points outside the page", where, i));
  }
  return v;
}

std::string_view PageView::key(size_t i) const {
  const uint8_t* e = element(i);
  if (isLeaf()) {
    auto le = load<LeafElement>(e);
    return chars(e + le.pos, le.ksize);
  }
  auto be = load<BranchElement>(e);
  return chars(e + be.pos, be.ksize);
}

std::string_view PageView::value(size_t i) const {
  const uint8_t* e = element(i);
  auto le = load<LeafElement>(e);
  return chars(e + le.pos + le.ksize, le.vsize);
}

uint32_t PageView::elementFlags(size_t i) const { return load<LeafElement>(element(i)).flags; }

Pgid PageView::child(size_t i) const { return load<BranchElement>(element(i)).pgid; }

size_t PageView::lowerBound(std::string_view k, bool* exact) const {
  size_t lo = 0;
  size_t hi = count();
  // Keys before lo are less than k, those from hi on are not. For keys a, c, e and k = d, lo moves
  // from 0 to 2 and hi from 3 to 2, so the result is 2 with exact false.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (key(mid) < k) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *exact = lo < count() && key(lo) == k;
  return lo;
}

}  // namespace ostrel::storage::kvstore::engine
