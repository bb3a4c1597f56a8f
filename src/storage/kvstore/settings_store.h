#pragma once
// The settings store: "settings.db" in the configuration directory, bucket
// "settings", the JSON record under "app". Thread-safe; every operation is
// one transaction of the engine.
#include <memory>
#include <string_view>

#include "domain/settings/store.h"
#include "storage/kvstore/damaged_record.h"
#include "storage/kvstore/engine/db.h"

namespace ostrel::storage::kvstore {

class SettingsStore final : public domain::settings::Store {
 public:
  explicit SettingsStore(std::unique_ptr<engine::DB> db, DamagedRecordOptions damaged = {})
      : db_(std::move(db)), damaged_(std::move(damaged)) {}

  // ErrSettingsNotFound while no record (or an empty one) is stored. A record
  // that does not decode is set aside under a backup key (damaged_record.h),
  // logged and reported once, and then reads as no record; it fails the call
  // only when it cannot be set aside.
  Result<domain::settings::AppSettings> Load(const Context& ctx) override;
  Status Save(const Context& ctx, const domain::settings::AppSettings& settings) override;

 private:
  Result<domain::settings::AppSettings> setAsideUndecodable(const Error& unreadable);

  std::unique_ptr<engine::DB> db_;
  DamagedRecordOptions damaged_;
};

// Opens (creating when new) the store of the directory `dirName` inside the
// user's configuration directory. The file stays open and locked for the
// life of the store.
Result<std::unique_ptr<SettingsStore>> NewSettingsStore(std::string_view dirName, DamagedRecordOptions damaged = {});

}  // namespace ostrel::storage::kvstore
