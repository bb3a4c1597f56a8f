/*
 * Turns a list of free page numbers into the bytes of a freelist page run and back, with the same
 * layout both ways: header, optional length word, 8-byte numbers. The size functions tell how long
 * a run to allocate before encoding, and the encoder derives the overflow count from the length of
 * the run it is given. Decoding checks type, length, range and order before it returns a list.
 */
#include "storage/kvstore/engine/freelist_page.h"

#include <cassert>
#include <string>

#include "storage/kvstore/engine/errors.h"

namespace ostrel::storage::kvstore::engine {

size_t freelistStoredSize(size_t n) {
  const size_t words = n >= kFreelistCountOverflow ? n + 1 : n;
  return kPageHeaderSize + 8 * words;
}

// An exact fit still gets the extra page: 510 numbers at page size 4096 take 16 + 4080 = 4096
// bytes and give 2 pages.
size_t freelistPageCount(size_t n, size_t pageSize) { return freelistStoredSize(n) / pageSize + 1; }

void encodeFreelist(Pgid id, std::span<const Pgid> ids, std::span<uint8_t> run, size_t pageSize) {
  assert(freelistStoredSize(ids.size()) <= run.size() && run.size() % pageSize == 0);
  const bool extended = ids.size() >= kFreelistCountOverflow;
  store(run.data(), PageHeader{.id = id,
                               .flags = kFreelistPage,
                               .count = extended ? kFreelistCountOverflow : static_cast<uint16_t>(ids.size()),
                               .overflow = static_cast<uint32_t>(run.size() / pageSize - 1)});
  uint8_t* out = run.data() + kPageHeaderSize;
  if (extended) {
    store<uint64_t>(out, ids.size());
    out += 8;
  }
  for (Pgid p : ids) {
    store<uint64_t>(out, p);
    out += 8;
  }
}

Result<std::vector<Pgid>> decodeFreelist(std::span<const uint8_t> run, Pgid highWater) {
  if (run.size() < kPageHeaderSize) return corrupt("freelist page: truncated");
  const auto h = load<PageHeader>(run.data());
  if (h.flags != kFreelistPage) return corrupt("freelist page: wrong page type");
  size_t offset = kPageHeaderSize;
  uint64_t n = h.count;
  if (h.count == kFreelistCountOverflow) {
    if (run.size() < offset + 8) return corrupt("freelist page: truncated length");
    n = load<uint64_t>(run.data() + offset);
    offset += 8;
  }
  // Dividing the bytes left, instead of multiplying n by 8, keeps a huge n from wrapping; the
  // check must precede the reserve below.
  if (n > (run.size() - offset) / 8) return corrupt("freelist page: list longer than its pages");
  std::vector<Pgid> ids;
  ids.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const Pgid p = load<uint64_t>(run.data() + offset + 8 * i);
    if (p < 2 || p >= highWater) return corrupt("freelist page: page " + std::to_string(p) + " out of range");
    // Strict order also rejects duplicates.
    if (!ids.empty() && p <= ids.back()) return corrupt("freelist page: list not ascending");
    ids.push_back(p);
  }
  return ids;
}

}  // namespace ostrel::storage::kvstore::engine
