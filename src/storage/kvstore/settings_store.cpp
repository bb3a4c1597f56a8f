/*
 * Keeps the application settings as one JSON record. Load() copies the text out of a read
 * transaction and decodes it afterwards; if that fails, setAsideUndecodable() looks again in a
 * write transaction and decides what Load() returns. A damaged record therefore leads to a newer
 * sound record, to ErrSettingsNotFound once it is out of the way, or to an error if it cannot be
 * moved.
 */
#include "storage/kvstore/settings_store.h"

#include <chrono>
#include <optional>
#include <string>

#include "storage/kvstore/settings_payload.h"
#include "storage/kvstore/store_file.h"

namespace ostrel::storage::kvstore {

using domain::settings::AppSettings;

namespace {

constexpr const char* kBucket = "settings";
constexpr const char* kKey = "app";

const StoreFileInfo kFileInfo{.fileName = "settings.db",
                          .bucket = kBucket,
                          .createDirError = "create settings dir: %w",
                          .openError = "open settings db: %w",
                          .bucketError = "init settings bucket: %w"};

Error bucketMissing() { return Error("settings bucket missing"); }

}  // namespace

Result<std::unique_ptr<SettingsStore>> NewSettingsStore(std::string_view dirName, DamagedRecordOptions damaged) {
  OSTREL_TRY(auto db, openStoreFile(dirName, kFileInfo));
  return std::make_unique<SettingsStore>(std::move(db), std::move(damaged));
}

Result<AppSettings> SettingsStore::Load(const Context& /*ctx*/) {
  std::string payload;
  OSTREL_CHECK(db_->view([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    OSTREL_TRY(std::optional<std::string_view> v, b->get(kKey));
    // An empty value counts as no record, so it is not set aside as damaged.
    if (!v || v->empty()) return domain::settings::ErrSettingsNotFound;
    // Copied because the view must not be used once the transaction has ended.
    payload = *v;
    return ok();
  }));
  auto settings = decodeSettingsPayload(payload);
  if (!settings) return setAsideUndecodable(wrap("unmarshal settings payload: %w", settings.error()));
  return settings;
}

Result<AppSettings> SettingsStore::setAsideUndecodable(const Error& unreadable) {
  const auto now = damaged_.now ? damaged_.now() : std::chrono::system_clock::now();
  // At most one of current and setAside gets a value, and it is used only after update() has
  // succeeded. Neither is set when the record has gone in the meantime.
  std::optional<AppSettings> current;
  std::optional<SetAsideRecord> setAside;
  // Looks again in the write transaction: another call may have set the
  // record aside or saved a sound one since the read.
  Status st = db_->update([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    OSTREL_TRY(std::optional<std::string_view> v, b->get(kKey));
    if (!v || v->empty()) return ok();
    auto decoded = decodeSettingsPayload(*v);
    if (decoded) {
      current = std::move(*decoded);
      return ok();
    }
    const std::string reason = decoded.error().message();
    OSTREL_TRY(std::string backup, moveToBackupKey(*b, kKey, now));
    setAside = SetAsideRecord{kFileInfo.fileName, kBucket, kKey, std::move(backup), now, reason};
    return ok();
  });
  // Both texts are kept: why the record did not decode and why it could not be moved.
  if (!st) return errorf("{} (setting it aside failed: {})", unreadable.message(), st.error().message());
  if (current) return std::move(*current);
  // Logged only after update() has succeeded, so a move that did not take effect is not reported.
  if (setAside) {
    logSetAside(*setAside, "the default settings apply");
    if (damaged_.onSetAside) damaged_.onSetAside(*setAside);
  }
  return domain::settings::ErrSettingsNotFound;
}

Status SettingsStore::Save(const Context& /*ctx*/, const AppSettings& settings) {
  // Encoding cannot fail: text that is not UTF-8 is replaced.
  const std::string payload = encodeSettingsPayload(settings);
  Status st = db_->update([&](engine::Tx& tx) -> Status {
    OSTREL_TRY(engine::Bucket * b, tx.bucket(kBucket));
    if (b == nullptr) return bucketMissing();
    // One fixed key holds the full record, so a save replaces all settings, not just the changed
    // ones.
    return b->put(kKey, payload);
  });
  if (!st) return wrap("save settings payload: %w", st.error());
  return ok();
}

}  // namespace ostrel::storage::kvstore
