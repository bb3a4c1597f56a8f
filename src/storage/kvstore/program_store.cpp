#include "storage/kvstore/program_store.h"

#include <optional>
#include <string>

#include "domain/programproxy/errors.h"
#include "storage/kvstore/program_payload.h"
#include "storage/kvstore/store_file.h"

namespace ostrel::storage {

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

Result<std::unique_ptr<ProgramStore>> NewProgramStore(std::string_view dirName) {
  OSTREL_TRY(auto db, openStoreFile(dirName, kFileInfo));
  return std::make_unique<ProgramStore>(std::move(db));
}

Status ProgramStore::Save(const Context& /*ctx*/, const Program& program) {
  // Encoding cannot fail: text that is not UTF-8 is replaced.
  const std::string payload = encodeProgramPayload(program);
  Status st = db_->update([&](kvstore::Tx& tx) -> Status {
    OSTREL_TRY(kvstore::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    return b->put(program.ID, payload);
  });
  if (!st) return wrap("save program payload: %w", st.error());
  return ok();
}

Result<std::vector<Program>> ProgramStore::List(const Context& /*ctx*/) {
  std::vector<Program> programs;
  Status st = db_->view([&](kvstore::Tx& tx) -> Status {
    OSTREL_TRY(kvstore::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    return b->forEach([&](const kvstore::Bucket::Entry& e) -> Status {
      auto p = decodeProgramPayload(e.value);
      if (!p) return wrap("unmarshal program payload: %w", p.error());
      programs.push_back(std::move(*p));
      return ok();
    });
  });
  if (!st) return wrap("load programs: %w", st.error());
  return programs;
}

Status ProgramStore::Delete(const Context& /*ctx*/, std::string_view id) {
  return db_->update([&](kvstore::Tx& tx) -> Status {
    OSTREL_TRY(kvstore::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    OSTREL_TRY(std::optional<std::string_view> v, b->get(id));
    if (!v) return domain::programproxy::ErrProgramNotFound;
    return b->del(id);
  });
}

}  // namespace ostrel::storage
