#pragma once
// The signed-in state of the user: what is stored, tested for expiry and handed out.
#include <cstdint>
#include <string>

namespace ostrel::domain::auth {

struct Session {
  std::string Email;
  std::string Username;  // from the token's claims; may be empty
  std::string Token;
  int64_t Expire = 0;  // Unix seconds; 0 or less: no known expiry
  std::string ProxyUsername;
  std::string ProxyPassword;
};

struct Credentials {
  std::string Email;
  std::string Password;
};

}  // namespace ostrel::domain::auth
