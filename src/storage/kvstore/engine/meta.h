#pragma once
// The meta record: which tree, which free list and how many pages a committed
// state has. Two copies alternate (pages 0 and 1) so a torn write of one leaves
// the other intact.
#include <cstdint>
#include <span>

#include "common/result.h"
#include "storage/kvstore/engine/page_layout.h"

namespace ostrel::storage::kvstore::engine {

// 64-bit FNV-1a.
uint64_t fnv1a64(std::span<const uint8_t> bytes);

struct Meta {
  uint32_t pageSize = 0;
  uint32_t flags = 0;
  Pgid root = 0;
  uint64_t sequence = 0;
  Pgid freelist = kNoFreelist;
  Pgid pgid = 0;  // high-water mark
  TxId txid = 0;
};

// Decodes the 64-byte record at `record`; fails with ErrInvalid (magic),
// ErrVersionMismatch or ErrChecksum, in that order.
Result<Meta> decodeMeta(std::span<const uint8_t> record);

// Writes the whole meta page (header with id `txid mod 2`, flags meta, then the
// record with its checksum) into `page`, which holds at least 80 bytes.
void encodeMetaPage(const Meta& meta, std::span<uint8_t> page);

// The page a commit of `meta.txid` writes its meta into.
inline Pgid metaPageFor(TxId txid) { return txid % 2; }

}  // namespace ostrel::storage::kvstore::engine
