#pragma once
// Sign-in and the gateway credentials of the account's sub-accounts.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "domain/auth/interfaces.h"
#include "infra/ostrelapi/http_client.h"

namespace ostrel::infra::ostrelapi {

// Gateway user name and password.
struct ProxyCredentials {
  std::string username;
  std::string password;
};

class AuthClient : public domain::auth::Client {
 public:
  AuthClient(std::string baseURL, std::chrono::milliseconds timeout);

  // Posts the credentials and, with the returned token, loads the gateway
  // credentials. A refused sign-in is ErrInvalidCredentials.
  Result<domain::auth::Session> Login(const Context& ctx, const domain::auth::Credentials& creds) const override;
  Result<ProxyCredentials> GetProxyCredentials(const Context& ctx, std::string_view token) const {
    return loadProxyCredentials(ctx, token);
  }

 private:
  Result<ProxyCredentials> loadProxyCredentials(const Context& ctx, std::string_view token) const;

  std::string baseURL_;
  HttpClient httpClient_;
};

}  // namespace ostrel::infra::ostrelapi
