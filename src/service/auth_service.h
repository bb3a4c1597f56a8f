#pragma once
// Sign-in, the session gate and sign-out. Holds no state of its own: every
// call goes to the session store afresh. Thread-safe when its collaborators are.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "domain/auth/interfaces.h"

namespace ostrel::service {

struct SessionCheck {
  domain::auth::Session session;
  bool authenticated = false;
};

class AuthService {
 public:
  using UnixClock = std::function<int64_t()>;  // current Unix time in seconds

  AuthService(std::shared_ptr<const domain::auth::Client> client, std::shared_ptr<domain::auth::SessionStore> store,
              UnixClock now = systemUnixClock());

  // Validates, signs in, fills Username and a missing expiry from the token's
  // claims and saves the session; a failed save fails the sign-in.
  Result<domain::auth::Session> Login(const Context& ctx, std::string_view email, std::string_view password) const;
  // A missing session is not an error; an expired one is cleared.
  Result<SessionCheck> GetSession(const Context& ctx) const;
  Status Logout(const Context& ctx) const;

  static UnixClock systemUnixClock();

 private:
  std::shared_ptr<const domain::auth::Client> client_;
  std::shared_ptr<domain::auth::SessionStore> store_;
  UnixClock now_;
};

}  // namespace ostrel::service
