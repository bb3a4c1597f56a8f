// A local client's SOCKS5 handshake over arbitrary bytes, driven the way the
// listener drives it: the greeting, then the request, each parsed again from
// the buffered bytes after the buffer has grown to the size asked for. The
// target then goes through the dialer's encoding towards the gateway.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "infra/forwarding/codec/socks5_codec.h"

namespace socks5 = ostrel::infra::forwarding::socks5;
using ostrel::infra::forwarding::ParseStep;

namespace {

// The listener's fill: the buffer grows to at least `want` bytes, or the
// client has no more to send.
struct Stream {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;   // first unconsumed byte
  size_t have = 0;  // bytes received
  std::span<const uint8_t> buffered() const { return {data + pos, have - pos}; }
  bool fill(size_t want) {
    if (pos + want > size) return false;
    have = std::max(have, pos + want);
    return true;
  }
  void consume(size_t n) { pos += n; }
};

// The gateway gets the same address the client asked for: an IP target is
// encoded with the bytes it came with (an IPv4-mapped IPv6 one as IPv4).
void checkTargetReachesGateway(std::span<const uint8_t> request, const std::string& target) {
  auto t = socks5::parseTarget(target);
  const uint8_t atyp = request[3];
  const size_t addrLen = atyp == 0x01 ? 4 : atyp == 0x04 ? 16 : 1 + size_t{request[4]};
  const uint16_t port = static_cast<uint16_t>(request[4 + addrLen] << 8 | request[4 + addrLen + 1]);
  if (port == 0) {
    FUZZ_CHECK(!t);
    return;
  }
  if (atyp != 0x03) FUZZ_CHECK(t.has_value());
  if (!t) return;  // a name that does not split as host:port again
  FUZZ_CHECK(t->port == port);
  auto wire = socks5::connectRequest(*t);
  FUZZ_CHECK(wire.has_value());
  if (atyp == 0x03) return;
  FUZZ_CHECK(!t->isName);
  const auto* addr = request.data() + 4;
  const bool mapped = atyp == 0x04 && std::all_of(addr, addr + 10, [](uint8_t b) { return b == 0; }) &&
                      addr[10] == 0xFF && addr[11] == 0xFF;
  std::string want{0x05, 0x01, 0x00};
  if (atyp == 0x01 || mapped) {
    want.push_back(0x01);
    want.append(reinterpret_cast<const char*>(addr) + (mapped ? 12 : 0), 4);
  } else {
    want.push_back(0x04);
    want.append(reinterpret_cast<const char*>(addr), 16);
  }
  want.push_back(static_cast<char>(port >> 8));
  want.push_back(static_cast<char>(port & 0xFF));
  FUZZ_CHECK(*wire == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Stream s{data, size};
  if (!s.fill(1)) return 0;

  for (;;) {
    ParseStep step = socks5::parseGreeting(s.buffered());
    if (step.kind == ParseStep::Kind::Fail) {
      FUZZ_CHECK(step.error.has_value() && !step.error->message().empty());
      return 0;
    }
    if (step.kind == ParseStep::Kind::Done) {
      FUZZ_CHECK(step.size >= 2 && step.size <= s.buffered().size());
      s.consume(step.size);
      break;
    }
    FUZZ_CHECK(step.size > s.buffered().size());  // else the listener waits for nothing
    if (!s.fill(step.size)) return 0;
  }

  for (;;) {
    socks5::RequestParse rp = socks5::parseRequest(s.buffered());
    if (rp.step.kind == ParseStep::Kind::Fail) {
      FUZZ_CHECK(rp.step.error.has_value() && !rp.step.error->message().empty());
      FUZZ_CHECK(rp.reply == socks5::kNoReply || rp.reply == socks5::kReplyCommandNotSupported ||
            rp.reply == socks5::kReplyAddressTypeNotSupported);
      return 0;
    }
    if (rp.step.kind == ParseStep::Kind::Done) {
      FUZZ_CHECK(rp.step.size >= 7 && rp.step.size <= s.buffered().size());
      FUZZ_CHECK(!rp.target.empty() && rp.reply == socks5::kNoReply && !rp.inAddress);
      checkTargetReachesGateway(s.buffered().first(rp.step.size), rp.target);
      // All at once or in pieces: the same request.
      socks5::RequestParse whole = socks5::parseRequest(std::span(data + s.pos, size - s.pos));
      FUZZ_CHECK(whole.step.kind == ParseStep::Kind::Done && whole.step.size == rp.step.size && whole.target == rp.target);
      return 0;
    }
    FUZZ_CHECK(rp.step.size > s.buffered().size());
    if (!s.fill(rp.step.size)) return 0;
  }
}
