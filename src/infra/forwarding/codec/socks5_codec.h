#pragma once
// SOCKS5 (RFC 1928) and its username/password sub-negotiation (RFC 1929) as
// pure functions over bytes: the server side that local clients speak to, and
// the client side that the upstream dialer speaks to the gateway.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infra/forwarding/codec/parse_step.h"

namespace ostrel::infra::forwarding::inline codec::socks5 {

using Bytes = std::span<const uint8_t>;

inline constexpr uint8_t kVersion = 0x05;
inline constexpr uint8_t kReplySucceeded = 0x00;
inline constexpr uint8_t kReplyGeneralFailure = 0x01;
inline constexpr uint8_t kReplyCommandNotSupported = 0x07;
inline constexpr uint8_t kReplyAddressTypeNotSupported = 0x08;
inline constexpr uint8_t kNoReply = 0xFF;

// ---- server side ----

// +----+----------+----------+
// |VER | NMETHODS | METHODS  |
// +----+----------+----------+
// Offered methods are not examined: the answer is always 05 00.
ParseStep parseGreeting(Bytes in);
inline constexpr std::array<uint8_t, 2> kNoAuthSelected{kVersion, 0x00};

// +----+-----+-------+------+----------+----------+
// |VER | CMD |  RSV  | ATYP | DST.ADDR | DST.PORT |
// +----+-----+-------+------+----------+----------+
struct RequestParse {
  ParseStep step;
  std::string target;         // host:port or [host]:port, when Done
  uint8_t reply = kNoReply;   // the negative reply to send when Fail
  bool inAddress = false;     // NeedMore while reading DST.ADDR/DST.PORT
};
RequestParse parseRequest(Bytes in);

// VER, REP, RSV, then ATYP 01 with 0.0.0.0:0.
std::array<uint8_t, 10> reply(uint8_t code);

// ---- client side (towards the gateway) ----

// 05 01 00 (direct) or 05 01 02 (username/password).
std::array<uint8_t, 3> methodRequest(bool direct);
// Checks the 2-byte method selection answer.
Result<void> checkMethodReply(Bytes two, bool direct);
// 01 ULEN UNAME PLEN PASSWD, or "upstream auth credentials too long".
Result<std::string> authRequest(std::string_view user, std::string_view password);
// Checks the 2-byte sub-negotiation status.
Result<void> checkAuthReply(Bytes two);

// A CONNECT destination: an IP address, or a name that the gateway resolves.
struct TargetAddress {
  std::string host;  // without brackets
  uint16_t port = 0;
  bool isName = false;
};
// Splits and checks host:port (the port must be 1..65535).
Result<TargetAddress> parseTarget(std::string_view target);
// 05 01 00 ATYP DST.ADDR DST.PORT; fails with "target host too long" for a
// name of 256 bytes or more.
Result<std::string> connectRequest(const TargetAddress& target);

// The gateway's reply to CONNECT; Done means the whole reply, bound address
// included, has been read.
ParseStep parseConnectReply(Bytes in);

}  // namespace ostrel::infra::forwarding::inline codec::socks5
