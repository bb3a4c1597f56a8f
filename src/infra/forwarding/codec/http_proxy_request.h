#pragma once
// The HTTP proxy side's request handling as pure functions over bytes: read one
// HTTP/1.x request head, work out its target, rewrite it for the origin server,
// and decode its body for forwarding.
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infra/forwarding/codec/parse_step.h"

namespace ostrel::infra::forwarding::inline codec {

// Heads larger than this are refused: one request must not hold unbounded memory.
inline constexpr size_t kMaxRequestHead = 64 * 1024;

// Appends the default port when `host` has none: "443" for CONNECT, "80"
// otherwise; IPv6 literals are bracketed. Surrounding white space is removed;
// an empty host stays empty.
std::string normalizeHTTPHostPort(std::string_view host, std::string_view method);

// Reads one request: first its head, then (for plain forwarding) its body.
class HttpRequestReader {
 public:
  HttpRequestReader();
  ~HttpRequestReader();
  HttpRequestReader(HttpRequestReader&&) noexcept;
  HttpRequestReader& operator=(HttpRequestReader&&) noexcept;

  // Parses from the bytes received so far: every call gets all of them, from
  // the first byte of the request on, whether or not an earlier call saw some
  // already. Done: the head is complete and is the first `size` bytes.
  ParseStep feedHead(std::span<const uint8_t> in);

  std::string_view method() const;
  // The host the client asked for, before the default port is added: the
  // authority for CONNECT, else the host of the absolute request URI (empty for
  // an origin-form request).
  const std::string& requestHost() const { return host_; }
  // The dial target: normalizeHTTPHostPort(requestHost(), method()).
  std::string target() const;
  bool isConnect() const { return method() == "CONNECT"; }

  // The head to send to the origin server: origin-form request line, Host from
  // the absolute URI, "Connection: close", no Proxy-Connection and no
  // Proxy-Authorization (those are for us, never for a third party).
  std::string forwardHead() const;

  // True when the request carries a body to forward after the head.
  bool hasBody() const;
  bool chunked() const;
  bool bodyDone() const;

  struct BodyStep {
    size_t used = 0;      // input bytes consumed
    size_t produced = 0;  // decoded body bytes written to `out`
    bool needMore = false;  // nothing more can be decoded without more input
    std::optional<Error> error;
  };
  // Decodes body bytes from `in` (the bytes not used so far) into `out`.
  // Every call either uses input, produces output, fails, ends the body, or
  // asks for more input.
  BodyStep feedBody(std::span<const uint8_t> in, std::span<uint8_t> out);

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
  Result<void> resolveHost();

  std::unique_ptr<Parser> parser_;
  std::string host_;
  std::string requestURI_;  // origin form for plain forwarding
  // Head bytes the parser has taken already: it takes the request line and
  // whole header lines as they come, before the head is complete.
  size_t headUsed_ = 0;
  bool chunkHeaderWaits_ = false;  // the last feedBody stopped inside a chunk header
};

// Frames `data` as one chunk of a chunked body (size line + data + CRLF) into `out`.
void appendChunk(std::string& out, std::span<const uint8_t> data);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace ostrel::infra::forwarding::inline codec
