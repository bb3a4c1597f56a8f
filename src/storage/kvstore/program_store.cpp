/*
 * Keeps imported programs as JSON records, each operation running in transactions on db_. List()
 * reads in a view and only collects the records that do not decode; setAsideUndecodable() then
 * moves them to backup keys in a separate write transaction. Results leave a transaction as
 * copies, and logging and the callback wait until the move has succeeded.
 */
#include "storage/kvstore/program_store.h"

#include <chrono>
#include <optional>
#include <string>

#include "domain/programproxy/errors.h"
#include "storage/kvstore/program_payload.h"
#include "storage/kvstore/store_file.h"

namespace ostrel::storage::kvstore {

using domain::programproxy::Program;

namespace {

constexpr const char* kBucket = "program_proxy";

const StoreFileInfo kFileInfo{.fileName = "program_proxy.db",
                          .bucket = kBucket,
                          .createDirError = "create program store dir: %w",
                          .openError = "open program store db: %w",
                          .bucketError = "init program store bucket: %w"};

Error bucketMissing() { return Error("program bucket missing"); }

}  // namespace

Result<std::unique_ptr<ProgramStore>> NewProgramStore(std::string_view dirName, DamagedRecordOptions damaged) {
  OSTREL_TRY(auto db, openStoreFile(dirName, kFileInfo));
  return std::make_unique<ProgramStore>(std::move(db), std::move(damaged));
}

Status ProgramStore::Save(const Context& /*ctx*/, const Program& program) {
  // Encoding cannot fail: text that is not UTF-8 is replaced.
  const std::string payload = encodeProgramPayload(program);
  Status st = db_->update([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    // openStoreFile() created the bucket when the store was opened, so it is expected here; the
    // check keeps a null from being dereferenced.
    if (b == nullptr) return bucketMissing();
    return b->put(program.ID, payload);
  });
  if (!st) return wrap("save program payload: %w", st.error());
  return ok();
}

Result<std::vector<Program>> ProgramStore::List(const Context& /*ctx*/) {
  std::vector<Program> programs;
  std::vector<Undecodable> undecodable;
  Status st = db_->view([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    return b->forEach([&](const engine::Bucket::Entry& e) -> Status {
      // Backups share the bucket with the records, so without this test a set-aside record would
      // be decoded and set aside again.
      if (e.isBucket || isBackupKey(e.key)) return ok();
      auto p = decodeProgramPayload(e.value);
      if (!p) {
        // The key is copied because the entry's data ends with the transaction. Returning ok()
        // lets the scan go on to the later records.
        undecodable.push_back({std::string(e.key), wrap("unmarshal program payload: %w", p.error())});
        return ok();
      }
      programs.push_back(std::move(*p));
      return ok();
    });
  });
  if (!st) return wrap("load programs: %w", st.error());
  if (!undecodable.empty()) {
    if (Status aside = setAsideUndecodable(undecodable); !aside) return wrap("load programs: %w", aside.error());
  }
  return programs;
}

Status ProgramStore::setAsideUndecodable(const std::vector<Undecodable>& records) {
  // One time serves the whole batch; damaged_.now, when set, replaces the system clock.
  const auto now = damaged_.now ? damaged_.now() : std::chrono::system_clock::now();
  std::vector<SetAsideRecord> setAside;
  // Looks again in the write transaction: another call may have set a record
  // aside, deleted it or saved a sound one since the read.
  Status st = db_->update([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    for (const auto& r : records) {
      OSTREL_TRY(std::optional<std::string_view> v, b->get(r.key));
      if (!v) continue;
      auto decoded = decodeProgramPayload(*v);
      if (decoded) continue;
      const std::string reason = decoded.error().message();
      OSTREL_TRY(std::string backup, moveToBackupKey(*b, r.key, now));
      setAside.push_back({kFileInfo.fileName, kBucket, r.key, std::move(backup), now, reason});
    }
    return ok();
  });
  // records.front() needs a non-empty list, which List() ensures. The moves share one transaction,
  // and none of them is reported if it fails.
  if (!st) {
    return errorf("{} (setting it aside failed: {})", records.front().error.message(), st.error().message());
  }
  // Runs after update() has returned, so a move that failed to commit is neither logged nor passed
  // on.
  for (const auto& r : setAside) {
    logSetAside(r, "the program list goes on without it");
    if (damaged_.onSetAside) damaged_.onSetAside(r);
  }
  return ok();
}

Status ProgramStore::Delete(const Context& /*ctx*/, std::string_view id) {
  return db_->update([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    OSTREL_TRY(std::optional<std::string_view> v, b->get(id));
    // The lookup comes first so that an unknown id yields ErrProgramNotFound. Errors go back
    // without a prefix here, unlike in Save() and List().
    if (!v) return domain::programproxy::ErrProgramNotFound;
    return b->del(id);
  });
}

}  // namespace ostrel::storage::kvstore
