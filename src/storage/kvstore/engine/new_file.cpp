/*
 * Builds the first four pages in one zeroed buffer, writes them at offset 0 in a single call and
 * syncs before it reports success.
 */
#include "storage/kvstore/engine/new_file.h"

#include <vector>

#include "storage/kvstore/engine/meta.h"

namespace ostrel::storage::kvstore::engine {

Status initNewFile(File& file, uint32_t pageSize) {
  std::vector<uint8_t> buf(size_t{4} * pageSize, 0);
  auto page = [&](Pgid id) { return std::span(buf).subspan(id * pageSize, pageSize); };
  // Each txid doubles as its page number here; selectMeta prefers page 1, whose txid is larger.
  for (TxId txid : {0, 1}) {
    encodeMetaPage(Meta{.pageSize = pageSize, .flags = 0, .root = 3, .sequence = 0, .freelist = 2, .pgid = 4, .txid = txid},
                   page(txid));
  }
  store(page(2).data(), PageHeader{.id = 2, .flags = kFreelistPage, .count = 0, .overflow = 0});
  store(page(3).data(), PageHeader{.id = 3, .flags = kLeafPage, .count = 0, .overflow = 0});
  OSTREL_CHECK(file.writeAt(buf, 0));
  return file.sync();
}

}  // namespace ostrel::storage::kvstore::engine
