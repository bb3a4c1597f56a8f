#pragma once
// What an open store file shares between its transactions.
//
// Locks: `writer` is held by the one write transaction for its whole life;
// `metaMu` guards `meta`, `readers` and `freelistOverflow` and is held only
// briefly. `freePages` and `fileSize` belong to the writer.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "storage/kvstore/engine/file.h"
#include "storage/kvstore/engine/free_pages.h"
#include "storage/kvstore/engine/meta.h"

namespace ostrel::storage::kvstore::engine {

struct DBState {
  DBState(File f, std::string p, bool ro) : file(std::move(f)), path(std::move(p)), readOnly(ro) {}

  File file;
  std::string path;
  bool readOnly;
  uint32_t pageSize = 0;

  std::mutex writer;
  std::mutex metaMu;
  Meta meta;                      // the last committed state
  uint32_t freelistOverflow = 0;  // of the stored free list's first page
  std::multiset<TxId> readers;    // snapshot ids of open read transactions

  FreePages freePages;
  uint64_t fileSize = 0;
  // Set when writing the meta page failed: the disk may already name a state
  // this process rolled back, whose pages a next commit would reuse. Writing
  // stays refused until the file is opened again (which reads what is there).
  bool metaUncertain = false;  // belongs to the writer
};

}  // namespace ostrel::storage::kvstore::engine
