// A local client's HTTP proxy request over arbitrary bytes, driven the way the
// listener drives it: the head parsed again from everything received as bytes
// arrive, then the body decoded from what is left, and framed again.
//
// Input: one byte for the size of the pieces the client's bytes arrive in, one
// for the size of the body output buffer, then the client's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "common/strings.h"
#include "infra/forwarding/codec/http_proxy_request.h"

using ostrel::infra::forwarding::HttpRequestReader;
using ostrel::infra::forwarding::ParseStep;

namespace {

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Parses the head as the listener does; bytes arrive `piece` at a time.
ParseStep readHead(HttpRequestReader& r, std::span<const uint8_t> client, size_t piece) {
  size_t have = std::min(piece, client.size());
  for (;;) {
    ParseStep step = r.feedHead(client.first(have));
    if (step.kind == ParseStep::Kind::Done) FUZZ_CHECK(step.size > 0 && step.size <= have);
    if (step.kind == ParseStep::Kind::Fail) FUZZ_CHECK(step.error.has_value());
    if (step.kind != ParseStep::Kind::NeedMore) return step;
    FUZZ_CHECK(step.size > have);  // else the listener waits for nothing
    if (have == client.size()) return step;
    while (have < step.size && have < client.size()) have = std::min(have + piece, client.size());
  }
}

// What goes to the origin server is one well-formed head, without the proxy's
// own headers, closing the connection.
void checkForwardHead(const HttpRequestReader& r) {
  const std::string head = r.forwardHead();
  FUZZ_CHECK(ostrel::hasPrefix(head, std::string(r.method()) + " "));
  FUZZ_CHECK(head.size() >= 4 && head.ends_with("\r\nConnection: close\r\n\r\n"));
  size_t connection = 0;
  size_t host = 0;
  size_t start = 0;
  for (size_t end; (end = head.find("\r\n", start)) != std::string::npos && end != start; start = end + 2) {
    std::string_view line(head.data() + start, end - start);
    FUZZ_CHECK(line.find('\r') == std::string_view::npos && line.find('\n') == std::string_view::npos);
    const std::string lowered = ostrel::lower(line);
    FUZZ_CHECK(!ostrel::hasPrefix(lowered, "proxy-authorization:") && !ostrel::hasPrefix(lowered, "proxy-connection:"));
    if (ostrel::hasPrefix(lowered, "connection:")) ++connection;
    if (ostrel::hasPrefix(lowered, "host:")) ++host;
  }
  FUZZ_CHECK(start + 2 == head.size());  // the empty line ends the head, nothing behind it
  FUZZ_CHECK(connection == 1 && host == 1);

  HttpRequestReader again;
  ParseStep step = again.feedHead(bytes(head));
  FUZZ_CHECK(step.kind == ParseStep::Kind::Done && step.size == head.size());
  FUZZ_CHECK(again.method() == r.method());
}

struct Body {
  std::string decoded;
  std::string reframed;
  bool complete = false;
};

// Decodes the body as the listener does: what has arrived is offered, what is
// used is dropped, and on NeedMore the next piece arrives.
Body readBody(HttpRequestReader& r, std::span<const uint8_t> rest, size_t piece, size_t outSize) {
  Body b;
  std::vector<uint8_t> out(outSize);
  std::vector<uint8_t> pending;
  size_t arrived = 0;
  auto arrive = [&] {
    const size_t n = std::min(piece, rest.size() - arrived);
    pending.insert(pending.end(), rest.begin() + static_cast<ptrdiff_t>(arrived),
                   rest.begin() + static_cast<ptrdiff_t>(arrived + n));
    arrived += n;
    return n > 0;
  };
  arrive();
  while (!r.bodyDone()) {
    auto st = r.feedBody(pending, out);
    FUZZ_CHECK(st.used <= pending.size() && st.produced <= out.size());
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(st.used));
    if (st.error) return b;
    std::span<const uint8_t> produced(out.data(), st.produced);
    b.decoded.append(reinterpret_cast<const char*>(produced.data()), produced.size());
    if (r.chunked()) ostrel::infra::forwarding::appendChunk(b.reframed, produced);
    if (r.bodyDone()) break;
    if (st.needMore) {
      if (!arrive()) return b;
    } else {
      FUZZ_CHECK(st.used > 0 || st.produced > 0);  // else the listener spins
    }
  }
  if (r.chunked()) b.reframed.append(ostrel::infra::forwarding::kLastChunk);
  b.complete = true;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > ostrel::infra::forwarding::kMaxRequestHead / 2) return 0;
  const size_t piece = 1 + data[0] % 128;
  const size_t outSize = 1 + data[1];
  std::span<const uint8_t> client(data + 2, size - 2);

  HttpRequestReader r;
  ParseStep step = readHead(r, client, piece);

  // However the bytes arrived, the same head as all at once. (A malformed head
  // may be refused only once its end is there when it arrives in pieces.)
  HttpRequestReader whole;
  ParseStep once = whole.feedHead(client);
  FUZZ_CHECK((once.kind == ParseStep::Kind::Done) == (step.kind == ParseStep::Kind::Done));
  if (step.kind == ParseStep::Kind::Fail) FUZZ_CHECK(once.kind == ParseStep::Kind::Fail);
  if (step.kind != ParseStep::Kind::Done) return 0;
  FUZZ_CHECK(once.size == step.size);

  const std::string target = r.target();
  FUZZ_CHECK(target == whole.target());
  FUZZ_CHECK(r.isConnect() == (r.method() == "CONNECT"));
  if (r.isConnect()) return 0;  // a tunnel: nothing is rewritten or decoded
  // A request without a host (origin form, or a URI without authority) gets
  // the 502 answer and is never forwarded.
  if (!target.empty()) {
    // The host of a URI always makes a dialable host:port.
    FUZZ_CHECK(ostrel::splitHostPort(target).has_value());
    checkForwardHead(r);
    FUZZ_CHECK(r.forwardHead() == whole.forwardHead());
  }
  if (!r.hasBody()) {
    FUZZ_CHECK(r.bodyDone());
    return 0;
  }
  Body body = readBody(r, client.subspan(step.size), piece, outSize);
  if (!body.complete || !r.chunked()) return 0;

  // The chunks sent upstream decode to the same body.
  HttpRequestReader relayed;
  constexpr std::string_view kHead = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  FUZZ_CHECK(relayed.feedHead(bytes(kHead)).kind == ParseStep::Kind::Done);
  Body again = readBody(relayed, bytes(body.reframed), body.reframed.size(), 4096);
  FUZZ_CHECK(again.complete && again.decoded == body.decoded);
  return 0;
}
