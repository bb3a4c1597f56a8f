/*
 * Converts between a Meta and its checksummed record on a meta page. Decoding checks magic,
 * version and checksum in turn and leaves the field values unjudged; encoding picks the page id
 * from the transaction number and seals the record with a hash of its own stored bytes.
 */
#include "storage/kvstore/engine/meta.h"

#include <cassert>

#include "storage/kvstore/engine/errors.h"

namespace ostrel::storage::kvstore::engine {

uint64_t fnv1a64(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

Result<Meta> decodeMeta(std::span<const uint8_t> record) {
  if (record.size() < sizeof(MetaRecord)) return ErrInvalid;
  auto r = load<MetaRecord>(record.data());
  if (r.magic != kMagic) return ErrInvalid;
  if (r.version != kVersion) return ErrVersionMismatch;
  // The hash covers the 56 bytes before the checksum field, so the field is not part of its own
  // hash.
  if (r.checksum != fnv1a64(record.first(offsetof(MetaRecord, checksum)))) return ErrChecksum;
  return Meta{.pageSize = r.pageSize,
              .flags = r.flags,
              .root = r.root,
              .sequence = r.sequence,
              .freelist = r.freelist,
              .pgid = r.pgid,
              .txid = r.txid};
}

void encodeMetaPage(const Meta& meta, std::span<uint8_t> page) {
  assert(page.size() >= kMetaOffset + sizeof(MetaRecord));
  store(page.data(), PageHeader{.id = metaPageFor(meta.txid), .flags = kMetaPage, .count = 0, .overflow = 0});
  MetaRecord r{.magic = kMagic,
               .version = kVersion,
               .pageSize = meta.pageSize,
               .flags = meta.flags,
               .root = meta.root,
               .sequence = meta.sequence,
               .freelist = meta.freelist,
               .pgid = meta.pgid,
               .txid = meta.txid,
               .checksum = 0};
  uint8_t* rec = page.data() + kMetaOffset;
  // Stored twice: the hash is taken over the bytes as they lie on the page, then the second store
  // adds it.
  store(rec, r);
  r.checksum = fnv1a64(std::span<const uint8_t>(rec, offsetof(MetaRecord, checksum)));
  store(rec, r);
}

}  // namespace ostrel::storage::kvstore::engine
