#include "storage/kvstore/store_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/paths.h"

namespace ostrel::storage::kvstore {

namespace {

constexpr std::chrono::seconds kLockWait{1};

std::string joinPath(std::string_view base, std::string_view name) {
  if (name.empty()) return std::string(base);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

Status createDirectories(const std::string& path, unsigned mode) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return errorf("mkdir {}: {}", prefix, std::strerror(errno));
    }
    if (end == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errorf("stat {}: {}", path, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return errorf("mkdir {}: not a directory", path);
  return ok();
}

Result<std::unique_ptr<engine::DB>> openStoreFile(std::string_view dirName, const StoreFileInfo& info) {
  auto base = platform::userConfigDir();
  if (!base) return wrap("resolve user config dir: %w", base.error());
  const std::string dir = joinPath(*base, dirName);
  if (Status st = createDirectories(dir, 0700); !st) return wrap(info.createDirError, st.error());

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
