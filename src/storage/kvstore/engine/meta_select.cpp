/*
 * Finds the current meta of a file in which either copy may be damaged. The page size has to be
 * settled first, because the second copy starts one page in; both copies are then read with that
 * size and the newer valid one wins. Whether its fields fit the file is a separate check on the
 * chosen meta.
 */
#include "storage/kvstore/engine/meta_select.h"

#include <fmt/format.h>

#include <array>

#include "storage/kvstore/engine/errors.h"

namespace ostrel::storage::kvstore::engine {

namespace {

// Memory page sizes are powers of two; the probe starts at 1 KiB.
bool plausiblePageSize(uint32_t p) { return p >= 1024 && p <= (1U << 30) && (p & (p - 1)) == 0; }

Result<Meta> readMetaAt(const File& file, uint64_t pageOffset, uint64_t fileSize) {
  std::array<uint8_t, sizeof(MetaRecord)> rec{};
  if (pageOffset + kMetaOffset + rec.size() > fileSize) return ErrInvalid;
  OSTREL_CHECK(file.readAt(rec, pageOffset + kMetaOffset));
  return decodeMeta(rec);
}

}  // namespace

uint32_t probePageSize(const File& file, uint64_t fileSize) {
  if (auto m = readMetaAt(file, 0, fileSize); m && plausiblePageSize(m->pageSize)) return m->pageSize;
  for (int i = 0; i <= 14; ++i) {
    const uint64_t offset = uint64_t{1024} << i;
    // The size test comes first so that the unsigned subtraction cannot wrap. A 16384-byte file is
    // probed at 1024, 2048, 4096 and 8192, the offsets below 15360.
    if (fileSize < 1024 || offset >= fileSize - 1024) break;
    if (auto m = readMetaAt(file, offset, fileSize); m && plausiblePageSize(m->pageSize)) return m->pageSize;
  }
  return systemPageSize();
}

Result<Meta> selectMeta(const File& file, uint64_t fileSize) {
  const uint32_t pageSize = probePageSize(file, fileSize);
  auto read = [&](uint64_t offset) -> Result<Meta> {
    OSTREL_TRY(Meta m, readMetaAt(file, offset, fileSize));
    // A meta of another page size is not one of this file's pair.
    if (m.pageSize != pageSize) return ErrInvalid;
    return m;
  };
  Result<Meta> m0 = read(0);
  Result<Meta> m1 = read(pageSize);
  // On equal txids page 0 wins.
  if (m0 && m1) return m0->txid >= m1->txid ? *m0 : *m1;
  if (m0) return m0;
  if (m1) return m1;
  return m0.error();
}

Status checkMetaFits(const Meta& meta, uint64_t fileSize) {
  // Division drops a partial last page: 16383 bytes hold 3 pages of 4096, so a pgid of 4 fails.
  // meta.pageSize must not be zero.
  if (meta.pgid > fileSize / meta.pageSize) {
    return corrupt(fmt::format("meta: {} pages in use but the file holds {}", meta.pgid, fileSize / meta.pageSize));
  }
  if (meta.root < 2 || meta.root >= meta.pgid) return corrupt(fmt::format("meta: root page {} out of range", meta.root));
  if (meta.freelist != kNoFreelist && (meta.freelist < 2 || meta.freelist >= meta.pgid)) {
    return corrupt(fmt::format("meta: freelist page {} out of range", meta.freelist));
  }
  return ok();
}

}  // namespace ostrel::storage::kvstore::engine
