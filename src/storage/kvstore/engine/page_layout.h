#pragma once
// The on-disk layout: every structure the file holds, as plain structs whose
// sizes and offsets are checked at compile time. Integers are little-endian.
//
//   page n starts at byte n * P
//   +--------------------+------------------------------------------+
//   | PageHeader (16)    | meta record | freelist ids | elements ... |
//   +--------------------+------------------------------------------+
//   a page whose content is larger than P spans 1 + overflow pages.
#include <cstddef>
#include <cstdint>

#include "storage/kvstore/engine/bytes.h"

namespace ostrel::storage::kvstore::engine {

using Pgid = uint64_t;
using TxId = uint64_t;

// Page flags.
inline constexpr uint16_t kBranchPage = 0x01;
inline constexpr uint16_t kLeafPage = 0x02;
inline constexpr uint16_t kMetaPage = 0x04;
inline constexpr uint16_t kFreelistPage = 0x10;

// Leaf element flags.
inline constexpr uint32_t kBucketLeafFlag = 0x01;

inline constexpr uint32_t kMagic = 0xED0CDAED;
inline constexpr uint32_t kVersion = 2;
// Meta freelist field when the free list is not stored.
inline constexpr Pgid kNoFreelist = ~Pgid{0};
// Freelist count that announces an explicit 8-byte length.
inline constexpr uint16_t kFreelistCountOverflow = 0xFFFF;

inline constexpr size_t kMaxKeySize = 32768;
inline constexpr size_t kMaxValueSize = 2147483646;
inline constexpr size_t kMaxElementsPerPage = 65534;

struct PageHeader {
  uint64_t id;
  uint16_t flags;
  uint16_t count;
  uint32_t overflow;
};
static_assert(sizeof(PageHeader) == 16);
static_assert(offsetof(PageHeader, id) == 0);
static_assert(offsetof(PageHeader, flags) == 8);
static_assert(offsetof(PageHeader, count) == 10);
static_assert(offsetof(PageHeader, overflow) == 12);
inline constexpr size_t kPageHeaderSize = sizeof(PageHeader);

struct BranchElement {
  uint32_t pos;  // from the start of this element to its key
  uint32_t ksize;
  uint64_t pgid;
};
static_assert(sizeof(BranchElement) == 16);
static_assert(offsetof(BranchElement, pos) == 0);
static_assert(offsetof(BranchElement, ksize) == 4);
static_assert(offsetof(BranchElement, pgid) == 8);

struct LeafElement {
  uint32_t flags;
  uint32_t pos;  // from the start of this element to its key; the value follows the key
  uint32_t ksize;
  uint32_t vsize;
};
static_assert(sizeof(LeafElement) == 16);
static_assert(offsetof(LeafElement, flags) == 0);
static_assert(offsetof(LeafElement, pos) == 4);
static_assert(offsetof(LeafElement, ksize) == 8);
static_assert(offsetof(LeafElement, vsize) == 12);
inline constexpr size_t kElementSize = 16;
static_assert(sizeof(BranchElement) == kElementSize && sizeof(LeafElement) == kElementSize);

struct MetaRecord {
  uint32_t magic;
  uint32_t version;
  uint32_t pageSize;
  uint32_t flags;
  uint64_t root;
  uint64_t sequence;
  uint64_t freelist;
  uint64_t pgid;  // high-water mark
  uint64_t txid;
  uint64_t checksum;  // FNV-1a of the bytes before it
};
static_assert(sizeof(MetaRecord) == 64);
static_assert(offsetof(MetaRecord, pageSize) == 8);
static_assert(offsetof(MetaRecord, root) == 16);
static_assert(offsetof(MetaRecord, freelist) == 32);
static_assert(offsetof(MetaRecord, pgid) == 40);
static_assert(offsetof(MetaRecord, txid) == 48);
static_assert(offsetof(MetaRecord, checksum) == 56);
inline constexpr size_t kMetaOffset = kPageHeaderSize;  // record position inside its page

// Start of a bucket entry's value; an inline leaf image follows when root is 0.
struct BucketHeader {
  uint64_t root;
  uint64_t sequence;
};
static_assert(sizeof(BucketHeader) == 16);
static_assert(offsetof(BucketHeader, root) == 0);
static_assert(offsetof(BucketHeader, sequence) == 8);

}  // namespace ostrel::storage::kvstore::engine
