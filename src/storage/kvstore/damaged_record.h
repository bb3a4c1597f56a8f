#pragma once
// Records of a sound store file whose stored JSON cannot be decoded: each is
// moved to a backup key of the same bucket, so nothing is lost and the store
// goes on without it (the settings take their defaults, the program list
// leaves it out) instead of failing every call for good.
//
// Backup key: "damaged:" + the original key + ":" + the UTC time of setting
// it aside as YYYYMMDDTHHMMSSZ, with "-2", "-3", ... appended when that key
// is taken. Program IDs never start with "damaged:", so the program listing
// can pass backups over.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "storage/kvstore/engine/bucket.h"

namespace ostrel::storage::kvstore {

// One record set aside, reported once, after its transaction has committed.
struct SetAsideRecord {
  std::string file;    // "settings.db", "program_proxy.db"
  std::string bucket;  // "settings", "program_proxy"
  std::string key;     // where the record was
  std::string backupKey;
  std::chrono::system_clock::time_point at;
  std::string reason;  // why it did not decode
};

// What a store does beyond its own work when it sets a record aside.
struct DamagedRecordOptions {
  // Told about each record set aside; may be empty. Called on the thread of
  // the store call, after the commit.
  std::function<void(const SetAsideRecord&)> onSetAside;
  // The time in the backup key; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
};

inline constexpr std::string_view kBackupKeyPrefix = "damaged:";

bool isBackupKey(std::string_view key);

// Moves the value under `key` of `bucket` (inside a write transaction) to a
// new backup key and returns that key.
Result<std::string> moveToBackupKey(engine::Bucket& bucket, std::string_view key,
                                    std::chrono::system_clock::time_point at);

// The one log line of a record set aside; `instead` says what applies now.
void logSetAside(const SetAsideRecord& record, std::string_view instead);

}  // namespace ostrel::storage::kvstore
