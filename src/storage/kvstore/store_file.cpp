/*
 * Opens a store's database file in steps: resolve the user's configuration directory, create the
 * store's directory, open the file, create the bucket. The order matters, since each step needs
 * the one before. A failure ends the sequence with the cause wrapped in a text for that step.
 */
#include "storage/kvstore/store_file.h"

#include <string>

#include "platform/paths.h"

namespace ostrel::storage::kvstore {

namespace {

constexpr std::chrono::seconds kLockWait{1};

// "/cfg/" and "app" give "/cfg/app", as do "/cfg" and "app". An empty name gives the base itself,
// so an empty dirName puts the file directly in the configuration directory.
std::string joinPath(std::string_view base, std::string_view name) {
  if (name.empty()) return std::string(base);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

Result<std::unique_ptr<engine::DB>> openStoreFile(std::string_view dirName, const StoreFileInfo& info) {
  auto base = platform::userConfigDir();
  if (!base) return wrap("resolve user config dir: %w", base.error());
  const std::string dir = joinPath(*base, dirName);
  if (Status st = platform::makeDirectories(dir); !st) return wrap(info.createDirError, st.error());

  auto db = engine::DB::open(joinPath(dir, info.fileName), engine::Options{.lockTimeout = kLockWait, .fileMode = 0600});
  if (!db) return wrap(info.openError, db.error());

  Status st = (*db)->update([&](engine::Tx& tx) -> Status {
    auto b = tx.createBucketIfNotExists(info.bucket);
    return b ? ok() : Status(b.error());
  });
  if (!st) {
    db->reset();  // closes the file
    return wrap(info.bucketError, st.error());
  }
  return std::move(*db);
}

}  // namespace ostrel::storage::kvstore
