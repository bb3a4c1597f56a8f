#pragma once
// A session store in memory, for tests and for wiring without a desktop
// keyring. Same contract and limits as the Secret Service store. Thread-safe.
#include <mutex>
#include <optional>
#include <string>

#include "domain/auth/errors.h"
#include "domain/auth/interfaces.h"
#include "storage/keyring/session_payload.h"
#include "storage/keyring/session_store.h"

namespace ostrel::storage::keyring {

class MemorySessionStore : public domain::auth::SessionStore {
 public:
  Status Clear(const Context&) override {
    std::lock_guard lock(mu_);
    blob_.reset();
    return ok();
  }
  Result<domain::auth::Session> Load(const Context&) override {
    std::lock_guard lock(mu_);
    if (!blob_) return domain::auth::ErrSessionNotFound;
    return decodeSessionPayload(*blob_);
  }
  Status Save(const Context&, const domain::auth::Session& session) override {
    OSTREL_TRY(std::string blob, encodeSessionPayload(session));
    if (blob.size() > kMaxBlobBytes) return wrap("save session in keyring: %w", Error("data passed to Set was too big"));
    std::lock_guard lock(mu_);
    blob_ = std::move(blob);
    return ok();
  }

 private:
  std::mutex mu_;
  std::optional<std::string> blob_;
};

}  // namespace ostrel::storage::keyring
