#include "storage/kvstore/engine/db.h"

#include <algorithm>

#include "storage/kvstore/engine/db_state.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/file_size.h"
#include "storage/kvstore/engine/free_pages_load.h"
#include "storage/kvstore/engine/meta_select.h"
#include "storage/kvstore/engine/new_file.h"

namespace ostrel::storage::kvstore::engine {

namespace {

// Reads the current state of an existing (or just initialised) file.
Status readState(DBState& st) {
  OSTREL_TRY(uint64_t size, st.file.size());
  OSTREL_TRY(Meta meta, selectMeta(st.file, size));
  OSTREL_CHECK(checkMetaFits(meta, size));
  st.pageSize = meta.pageSize;
  st.meta = meta;
  st.fileSize = size;
  return ok();
}

// Keeps the file at least as large as earlier versions map it.
Status growToMappedSize(DBState& st) {
  const uint64_t want = fileSizeFor(std::max<uint64_t>(st.fileSize, st.meta.pgid * st.pageSize), st.pageSize);
  if (st.fileSize >= want) return ok();
  OSTREL_CHECK(st.file.grow(want));
  st.fileSize = want;
  return ok();
}

}  // namespace

Result<std::unique_ptr<DB>> DB::open(const std::string& path, const Options& options) {
  OSTREL_TRY(File file, File::open(path, options.readOnly, options.fileMode));
  OSTREL_CHECK(file.lock(!options.readOnly, options.lockTimeout));
  auto st = std::make_unique<DBState>(std::move(file), path, options.readOnly);
  OSTREL_TRY(uint64_t size, st->file.size());
  if (size == 0) {
    if (options.readOnly) return ErrInvalid;
    OSTREL_CHECK(initNewFile(st->file, options.pageSize != 0 ? options.pageSize : systemPageSize()));
  }
  OSTREL_CHECK(readState(*st));
  bool storeRebuiltList = false;
  if (!options.readOnly) {
    OSTREL_TRY(storeRebuiltList, loadFreePages(*st));
    OSTREL_CHECK(growToMappedSize(*st));
  }
  std::unique_ptr<DB> db(new DB(std::move(st)));
  // An empty commit stores the rebuilt free list.
  if (storeRebuiltList) OSTREL_CHECK(db->update([](Tx&) { return ok(); }));
  return db;
}

DB::DB(std::unique_ptr<DBState> state) : state_(std::move(state)) {}

DB::~DB() = default;

const std::string& DB::path() const { return state_->path; }
uint32_t DB::pageSize() const { return state_->pageSize; }
bool DB::readOnly() const { return state_->readOnly; }

Result<std::unique_ptr<Tx>> DB::begin(bool writable) {
  if (writable && state_->readOnly) return ErrDatabaseReadOnly;
  auto tx = std::make_unique<Tx>(*state_, writable);
  if (writable && state_->metaUncertain) return ErrNeedsReopen;  // read under the writer lock the tx holds
  // A wrapped id would go to the meta page of the older state and lose this
  // commit at the next open; only a damaged meta gets there.
  if (writable && tx->meta().txid == 0) return corrupt("meta: transaction id at its limit");
  return tx;
}

Status DB::view(const std::function<Status(Tx&)>& fn) {
  OSTREL_TRY(std::unique_ptr<Tx> tx, begin(false));
  Status st = fn(*tx);
  tx->rollback();
  return st;
}

Status DB::update(const std::function<Status(Tx&)>& fn) {
  OSTREL_TRY(std::unique_ptr<Tx> tx, begin(true));
  Status st = fn(*tx);
  if (!st) {
    tx->rollback();
    return st;
  }
  return tx->commit();
}

}  // namespace ostrel::storage::kvstore::engine
