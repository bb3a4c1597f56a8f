// The gateway's answers over arbitrary bytes, read the way the dialer reads
// them: the 2-byte method selection, for the gateway the 2-byte
// authentication status, then the CONNECT reply in exact reads of what is
// still missing, into the dialer's fixed buffer.
//
// Input: one byte whose lowest bit picks a direct (1) or gateway (0) dial,
// then the gateway's bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "infra/forwarding/codec/socks5_codec.h"

namespace socks5 = ostrel::infra::forwarding::socks5;
using ostrel::infra::forwarding::ParseStep;

namespace {

// The longest reply: VER REP RSV ATYP, a 255-byte name with its length, port.
constexpr size_t kLongestReply = 4 + 1 + 255 + 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool direct = data[0] & 1;
  std::span<const uint8_t> in(data + 1, size - 1);

  if (in.size() < 2) return 0;
  auto method = socks5::checkMethodReply(in.first(2), direct);
  FUZZ_CHECK(method.has_value() == (in[0] == 0x05 && in[1] == (direct ? 0x00 : 0x02)));
  if (!method) return 0;
  in = in.subspan(2);
  if (!direct) {
    if (in.size() < 2) return 0;
    auto auth = socks5::checkAuthReply(in.first(2));
    FUZZ_CHECK(auth.has_value() == (in[1] == 0x00));
    if (!auth) return 0;
    in = in.subspan(2);
  }

  const std::span<const uint8_t> stream = in;  // the reply and what follows it
  std::array<uint8_t, kLongestReply> reply{};
  size_t have = 0;
  for (;;) {
    ParseStep step = socks5::parseConnectReply(std::span<const uint8_t>(reply.data(), have));
    if (step.kind == ParseStep::Kind::Fail) {
      FUZZ_CHECK(step.error.has_value() && have >= 4);
      return 0;
    }
    if (step.kind == ParseStep::Kind::Done) {
      FUZZ_CHECK(step.size == have && have >= 7 && reply[1] == 0x00);
      // Whatever follows is the target's stream and stays unread.
      ParseStep whole = socks5::parseConnectReply(stream);
      FUZZ_CHECK(whole.kind == ParseStep::Kind::Done && whole.size == have);
      return 0;
    }
    // The dialer reads exactly what is missing into its fixed buffer.
    FUZZ_CHECK(step.size > have && step.size <= reply.size());
    const size_t missing = step.size - have;
    if (in.size() < missing) return 0;
    std::copy_n(in.begin(), missing, reply.begin() + static_cast<ptrdiff_t>(have));
    in = in.subspan(missing);
    have = step.size;
  }
}
