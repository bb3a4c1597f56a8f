/*
 * Builds and parses SOCKS5 messages without doing I/O or keeping state between calls. Parsers of
 * variable-length messages take all bytes since the message began and answer with the total length
 * to wait for, the length used, or an error. A server parses the greeting, then the request. A
 * client sends methodRequest, authRequest unless direct, then connectRequest, and checks the
 * answer to each before going on.
 */
#include "infra/forwarding/codec/socks5_codec.h"

#include <boost/asio/ip/address.hpp>

#include "common/strings.h"

namespace ostrel::infra::forwarding::inline codec::socks5 {

namespace asio = boost::asio;

namespace {

constexpr uint8_t kAtypIPv4 = 0x01;
constexpr uint8_t kAtypName = 0x03;
constexpr uint8_t kAtypIPv6 = 0x04;
constexpr uint8_t kCmdConnect = 0x01;

// Network byte order: 01 BB gives 443. Reads two bytes unchecked, so callers first make sure that
// the message is complete.
uint16_t port16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

ParseStep parseGreeting(Bytes in) {
  if (in.empty()) return ParseStep::needMore(1);
  if (in[0] != kVersion) return ParseStep::fail(errorf("unsupported socks version: {}", in[0]));
  if (in.size() < 2) return ParseStep::needMore(2);
  // The second byte counts the methods that follow: 05 02 00 02 gives 2 + 2 = 4. A count of zero
  // is complete at two bytes.
  size_t total = 2 + size_t{in[1]};
  if (in.size() < total) return ParseStep::needMore(total);
  return ParseStep::done(total);
}

RequestParse parseRequest(Bytes in) {
  RequestParse r;
  // The fixed part up to ATYP is awaited first, so the checks below can index in[3].
  if (in.size() < 4) {
    r.step = ParseStep::needMore(4);
    return r;
  }
  if (in[0] != kVersion) {
    r.step = ParseStep::fail(errorf("invalid request version: {}", in[0]));
    return r;
  }
  if (in[1] != kCmdConnect) {
    r.step = ParseStep::fail(errorf("unsupported socks cmd: {}", in[1]));
    // Unlike a wrong version, which leaves kNoReply, this failure has a reply code for the client.
    r.reply = kReplyCommandNotSupported;
    return r;
  }
  // Set before the address length is known, so each later NeedMore return carries it and differs
  // from a wait for the fixed part.
  r.inAddress = true;
  const uint8_t atyp = in[3];
  size_t addrLen = 0;
  size_t addrStart = 4;
  switch (atyp) {
    case kAtypIPv4: addrLen = 4; break;
    case kAtypIPv6: addrLen = 16; break;
    case kAtypName:
      // A name's length is its first byte, so its total is learned in two rounds: five bytes
      // first, then the rest.
      if (in.size() < 5) {
        r.step = ParseStep::needMore(5);
        return r;
      }
      addrLen = in[4];
      addrStart = 5;
      break;
    default:
      r.step = ParseStep::fail(errorf("unsupported atyp: {}", atyp));
      r.reply = kReplyAddressTypeNotSupported;
      return r;
  }
  // The last 2 is the port. IPv4 needs 4 + 4 + 2 = 10 bytes, and an 11-byte name 5 + 11 + 2 = 18.
  const size_t total = addrStart + addrLen + 2;
  if (in.size() < total) {
    r.step = ParseStep::needMore(total);
    return r;
  }
  const uint8_t* addr = in.data() + addrStart;
  std::string host;
  if (atyp == kAtypIPv4) {
    asio::ip::address_v4::bytes_type b;
    std::copy_n(addr, 4, b.begin());
    host = asio::ip::address_v4(b).to_string();
  } else if (atyp == kAtypIPv6) {
    asio::ip::address_v6::bytes_type b;
    std::copy_n(addr, 16, b.begin());
    host = asio::ip::address_v6(b).to_string();
  } else {
    host.assign(reinterpret_cast<const char*>(addr), addrLen);
  }
  r.target = joinHostPort(host, std::to_string(port16(addr + addrLen)));
  r.inAddress = false;
  r.step = ParseStep::done(total);
  return r;
}

std::array<uint8_t, 10> reply(uint8_t code) { return {kVersion, code, 0x00, kAtypIPv4, 0, 0, 0, 0, 0, 0}; }

std::array<uint8_t, 3> methodRequest(bool direct) {
  return {kVersion, 0x01, static_cast<uint8_t>(direct ? 0x00 : 0x02)};
}

Result<void> checkMethodReply(Bytes two, bool direct) {
  if (direct) {
    if (two[0] != kVersion || two[1] != 0x00) return errorf("upstream socks no-auth method rejected: {}", two[1]);
  } else if (two[0] != kVersion || two[1] != 0x02) {
    return errorf("upstream socks auth method rejected: {}", two[1]);
  }
  return {};
}

Result<std::string> authRequest(std::string_view user, std::string_view password) {
  // Each length travels in a single byte, so 256 would be sent as 0 and shift everything after it.
  if (user.size() > 255 || password.size() > 255) return Error("upstream auth credentials too long");
  std::string out;
  out.reserve(3 + user.size() + password.size());
  out.push_back(0x01);
  out.push_back(static_cast<char>(user.size()));
  out.append(user);
  out.push_back(static_cast<char>(password.size()));
  out.append(password);
  return out;
}

Result<void> checkAuthReply(Bytes two) {
  if (two[1] != 0x00) return errorf("upstream socks auth failed: {}", two[1]);
  return {};
}

Result<TargetAddress> parseTarget(std::string_view target) {
  OSTREL_TRY(auto hp, splitHostPort(target));
  OSTREL_TRY(long long port, parseInt(hp.second));
  // Checked while still a wide integer: after the cast to 16 bits, 65536 would pass for 0.
  if (port < 1 || port > 65535) return errorf("invalid target port: {}", port);
  TargetAddress t;
  t.host = std::move(hp.first);
  t.port = static_cast<uint16_t>(port);
  // NOTE: a zoned literal (fe80::1%eth0) is no address the gateway can use,
  // and how it parses depends on the local interface names; it goes as a name.
  const bool zoned = t.host.find('%') != std::string::npos;
  boost::system::error_code ec;
  // Parsed only to classify the host; the address itself is dropped. With the error_code overload
  // a plain name sets `ec` instead of throwing.
  if (!zoned) (void)asio::ip::make_address(t.host, ec);
  t.isName = zoned || ec;
  return t;
}

Result<std::string> connectRequest(const TargetAddress& target) {
  std::string b{static_cast<char>(kVersion), static_cast<char>(kCmdConnect), 0x00};
  boost::system::error_code ec;
  // A host marked as a name is not parsed again, which keeps a zoned literal a name. One that is
  // unmarked but does not parse is sent as a name too.
  auto ip = target.isName ? asio::ip::address() : asio::ip::make_address(target.host, ec);
  if (target.isName || ec) {
    if (target.host.size() > 255) return Error("target host too long");
    b.push_back(static_cast<char>(kAtypName));
    b.push_back(static_cast<char>(target.host.size()));
    b.append(target.host);
  } else {
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    if (ip.is_v4()) {
      b.push_back(static_cast<char>(kAtypIPv4));
      for (uint8_t x : ip.to_v4().to_bytes()) b.push_back(static_cast<char>(x));
    } else {
      b.push_back(static_cast<char>(kAtypIPv6));
      for (uint8_t x : ip.to_v6().to_bytes()) b.push_back(static_cast<char>(x));
    }
  }
  b.push_back(static_cast<char>(target.port >> 8));
  b.push_back(static_cast<char>(target.port & 0xFF));
  return b;
}

ParseStep parseConnectReply(Bytes in) {
  if (in.size() < 4) return ParseStep::needMore(4);
  // Tested before the address is measured, so a rejection is reported without waiting for the rest
  // of the reply.
  if (in[1] != 0x00) return ParseStep::fail(errorf("upstream connect rejected: {}", in[1]));
  size_t total = 0;
  switch (in[3]) {
    case kAtypIPv4: total = 4 + 4 + 2; break;
    case kAtypIPv6: total = 4 + 16 + 2; break;
    case kAtypName:
      if (in.size() < 5) return ParseStep::needMore(5);
      total = 5 + size_t{in[4]} + 2;
      break;
    default: return ParseStep::fail(errorf("invalid upstream atyp: {}", in[3]));
  }
  // The bound address is measured, not decoded. Its full length matters because bytes after it
  // already belong to the tunnelled stream.
  if (in.size() < total) return ParseStep::needMore(total);
  return ParseStep::done(total);
}

}  // namespace ostrel::infra::forwarding::inline codec::socks5
