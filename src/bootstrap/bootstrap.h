#pragma once
// Builds every client, store and service of the program, in one fixed order,
// and wires them into the facade. Called once, before any window exists.
#include <functional>
#include <memory>

#include "backend/api.h"
#include "config/config.h"
#include "domain/auth/interfaces.h"
#include "infra/forwarding/socks5_dialer.h"
#include "infra/ostrelapi/auth_client.h"

namespace ostrel::bootstrap {

// The session store for an account; the real one is the system keyring.
using SessionStoreFactory =
    std::function<std::shared_ptr<domain::auth::SessionStore>(const std::string& service, const std::string& account)>;

// Fails only when a database file cannot be opened: "init settings store: %w"
// or "init program store: %w".
Result<std::unique_ptr<backend::API>> BuildBackend();

// The same with the configuration and the session store given, for tests.
Result<std::unique_ptr<backend::API>> BuildBackend(const config::Config& cfg, const SessionStoreFactory& sessions);

// The gateway credentials for each relayed connection: the session's own,
// else those the session's token loads afresh (never written back), else
// empty so the dialer falls back to its configured pair.
infra::forwarding::CredentialProvider makeCredentialProvider(std::shared_ptr<const service::AuthService> auth,
                                                      std::shared_ptr<const infra::ostrelapi::AuthClient> client);

// True when OSTREL_DEBUG_HTTP, trimmed, is "1".
bool debugUpstreamLine();

}  // namespace ostrel::bootstrap
