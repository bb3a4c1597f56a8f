/*
 * Reads the client's side of the gateway login from raw bytes: the offered methods, the user and
 * password message, and the session inside the user name. Nothing is kept between calls, so the
 * caller passes the message from its beginning each time.
 */
#include "socks5_auth.h"

#include "common/error.h"

namespace ostrel::sim::socks5auth {

using infra::forwarding::ParseStep;

bool offersMethod(Bytes greeting, uint8_t method) {
  if (greeting.size() < 2) return false;
  // Bounded by the real size as well as the announced count, so a count that is too large reads
  // nothing past the end.
  for (size_t i = 2; i < greeting.size() && i < 2 + size_t{greeting[1]}; ++i) {
    if (greeting[i] == method) return true;
  }
  return false;
}

UserPass parseUserPass(Bytes in) {
  UserPass r;
  if (in.size() < 2) {
    r.step = ParseStep::needMore(2);
    return r;
  }
  if (in[0] != kAuthVersion) {
    r.step = ParseStep::fail(errorf("unsupported auth version: {}", in[0]));
    return r;
  }
  const size_t ulen = in[1];
  // The demand grows as lengths become known: a 3-byte user and 4-byte password ask for 2, then 6,
  // then 10 bytes.
  if (in.size() < 2 + ulen + 1) {
    r.step = ParseStep::needMore(2 + ulen + 1);
    return r;
  }
  const size_t plen = in[2 + ulen];
  const size_t total = 2 + ulen + 1 + plen;
  if (in.size() < total) {
    r.step = ParseStep::needMore(total);
    return r;
  }
  r.user.assign(reinterpret_cast<const char*>(in.data() + 2), ulen);
  r.password.assign(reinterpret_cast<const char*>(in.data() + 3 + ulen), plen);
  r.step = ParseStep::done(total);
  return r;
}

std::optional<GatewayUser> splitGatewayUser(std::string_view name) {
  constexpr std::string_view kMarker = "-zone-custom-session-";
  const auto at = name.find(kMarker);
  // The first marker splits the name; a second one stays in the session.
  if (at == std::string_view::npos || at == 0 || at + kMarker.size() == name.size()) return std::nullopt;
  return GatewayUser{std::string(name.substr(0, at)), std::string(name.substr(at + kMarker.size()))};
}

}  // namespace ostrel::sim::socks5auth
