#include "storage/kvstore/damaged_record.h"

#include <fmt/format.h>

#include <ctime>
#include <optional>

#include "common/log.h"
#include "storage/kvstore/json_fields.h"

namespace ostrel::storage::kvstore {

namespace {

std::string utcStamp(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return std::string(buf, n);
}

// Double-quoted with JSON escapes: keys and decoder messages come from the
// file and may hold control characters or bytes that are not UTF-8.
std::string jsonQuoted(std::string_view text) { return dumpJson(Json(std::string(text))); }

}  // namespace

bool isBackupKey(std::string_view key) { return key.starts_with(kBackupKeyPrefix); }

Result<std::string> moveToBackupKey(engine::Bucket& bucket, std::string_view key,
                                    std::chrono::system_clock::time_point at) {
  OSTREL_TRY(std::optional<std::string_view> stored, bucket.get(key));
  if (!stored) return errorf("no value under {}", jsonQuoted(key));
  // The view ends with the first change to the bucket.
  const std::string value(*stored);
  const std::string base = fmt::format("{}{}:{}", kBackupKeyPrefix, key, utcStamp(at));
  std::string backup = base;
  for (int n = 2;; ++n) {
    OSTREL_TRY(std::optional<std::string_view> taken, bucket.get(backup));
    if (!taken) break;
    backup = fmt::format("{}-{}", base, n);
  }
  OSTREL_CHECK(bucket.put(backup, value));
  OSTREL_CHECK(bucket.del(key));
  return backup;
}

void logSetAside(const SetAsideRecord& r, std::string_view instead) {
  log::printf("[store] {}: record {} of bucket {} could not be decoded ({}); set aside as {}; {}", r.file,
              jsonQuoted(r.key), jsonQuoted(r.bucket), jsonQuoted(r.reason), jsonQuoted(r.backupKey), instead);
}

}  // namespace ostrel::storage::kvstore
