#pragma once
// What AuthService needs from the remote client and from the credential store.
#include "common/context.h"
#include "common/result.h"
#include "domain/auth/session.h"

namespace ostrel::domain::auth {

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<Session> Login(const Context& ctx, const Credentials& creds) const = 0;
};

// Keeps one session across restarts. Load answers ErrSessionNotFound when
// nothing usable is stored; Clear of an absent entry succeeds. Thread-safe.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual Status Clear(const Context& ctx) = 0;
  virtual Result<Session> Load(const Context& ctx) = 0;
  virtual Status Save(const Context& ctx, const Session& session) = 0;
};

}  // namespace ostrel::domain::auth
