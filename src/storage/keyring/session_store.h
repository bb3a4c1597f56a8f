#pragma once
// The signed-in session in the system's credential store. Linux: the
// desktop's Secret Service (through libsecret), one item with the attributes
// `service` and `account`, labelled "service:account"; every Load reads the
// secret afresh, and only where the item lives is remembered between calls,
// so that a lookup usually costs one D-Bus round trip instead of a search as
// well. Windows: one generic credential of the Credential Manager named
// "service:account". There is no plaintext fallback: without a reachable
// store, Save fails. Thread-safe.
#include <cstdint>
#include <mutex>
#include <string>

#include "domain/auth/interfaces.h"

namespace ostrel::storage::keyring {

// Limits of the credential blob and the service name, kept on every platform
// so a session that fits here fits in the Windows Credential Manager too.
inline constexpr size_t kMaxBlobBytes = 2560;
inline constexpr size_t kMaxServiceBytes = 512;

class SessionStore : public domain::auth::SessionStore {
 public:
  SessionStore(std::string service, std::string account) : service_(std::move(service)), account_(std::move(account)) {}

  Status Clear(const Context& ctx) override;
  Result<domain::auth::Session> Load(const Context& ctx) override;
  Status Save(const Context& ctx, const domain::auth::Session& session) override;

 private:
  // Linux only: where the Secret Service keeps the item.
  struct Remembered {
    std::string path;         // the item's D-Bus object path, empty when unknown
    uint64_t itemEvents = 0;  // the item-event count when it was found
  };

  Remembered remembered() const;
  void remember(Remembered r);
  // Forgets `path` unless another thread has already put a newer one in its place.
  void forget(const std::string& path);

  std::string service_;
  std::string account_;
  mutable std::mutex mu_;
  Remembered item_;  // guarded by mu_
};

}  // namespace ostrel::storage::keyring
