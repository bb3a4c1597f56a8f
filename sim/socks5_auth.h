#pragma once
// The gateway's side of method selection and username/password
// authentication (RFC 1928 section 3, RFC 1929), as pure functions over bytes.
// The greeting and CONNECT request themselves are parsed by the forwarding
// engine's codec.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "infra/forwarding/codec/parse_step.h"

namespace ostrel::sim::socks5auth {

using Bytes = std::span<const uint8_t>;

inline constexpr uint8_t kMethodUserPass = 0x02;
inline constexpr uint8_t kNoAcceptableMethod = 0xFF;
inline constexpr uint8_t kAuthVersion = 0x01;

// `greeting` is a complete VER NMETHODS METHODS message.
bool offersMethod(Bytes greeting, uint8_t method);

// +----+------+----------+------+----------+
// |VER | ULEN |  UNAME   | PLEN |  PASSWD  |
// +----+------+----------+------+----------+
// | 1  |  1   | 1 to 255 |  1   | 1 to 255 |
// +----+------+----------+------+----------+
struct UserPass {
  infra::forwarding::ParseStep step;
  std::string user;      // when Done
  std::string password;  // when Done
};
UserPass parseUserPass(Bytes in);

// VER STATUS; status 00 is success.
inline constexpr uint8_t kAuthOk = 0x00;
inline constexpr uint8_t kAuthFailed = 0x01;

struct GatewayUser {
  std::string user;
  std::string session;
};
// "<user>-zone-custom-session-<session>" with both parts non-empty.
std::optional<GatewayUser> splitGatewayUser(std::string_view name);

}  // namespace ostrel::sim::socks5auth
