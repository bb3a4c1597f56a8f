#pragma once
// The settings store: "settings.db" in the configuration directory, bucket
// "settings", the JSON record under "app". Thread-safe; every operation is
// one transaction of the engine.
#include <memory>
#include <string_view>

#include "domain/settings/store.h"
#include "storage/kvstore/engine/db.h"

namespace ostrel::storage {

class SettingsStore final : public domain::settings::Store {
 public:
  explicit SettingsStore(std::unique_ptr<kvstore::DB> db) : db_(std::move(db)) {}

  // ErrSettingsNotFound while no record (or an empty one) is stored.
  Result<domain::settings::AppSettings> Load(const Context& ctx) override;
  Status Save(const Context& ctx, const domain::settings::AppSettings& settings) override;

 private:
  std::unique_ptr<kvstore::DB> db_;
};

// Opens (creating when new) the store of the directory `dirName` inside the
// user's configuration directory. The file stays open and locked for the
// life of the store.
Result<std::unique_ptr<SettingsStore>> NewSettingsStore(std::string_view dirName);

}  // namespace ostrel::storage
