#pragma once
// The session in the desktop's Secret Service (through libsecret): one item
// with the attributes `service` and `account`, labelled "service:account".
// There is no plaintext fallback: without a reachable Secret Service, Save
// fails. Thread-safe (every call goes to the Secret Service afresh).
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
  std::string service_;
  std::string account_;
};

}  // namespace ostrel::storage::keyring
