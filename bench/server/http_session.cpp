/*
 * Answers one request per connection with a requested number of pattern bytes. serveHttp reads the
 * head and parses the length, then picks one of two ways to send: small bodies go out from memory
 * together with the head, larger ones by sendfile from the payload's descriptor. The socket is
 * owned by the coroutine, so each return closes the connection. Payload is held by reference and
 * must outlive the session.
 */
#include <sys/sendfile.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "server/sessions.h"
#include "support/pattern.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A head that has not ended within this size makes the read fail, and the connection closes
// without an answer.
constexpr size_t kMaxHead = 16 * 1024;
// One sendfile call moves at most this much; the kernel stops earlier when the socket buffer fills.
constexpr uint64_t kSendfileChunk = 16u << 20;

// N of "GET /bytes/N HTTP/1.x", or nothing.
std::optional<uint64_t> requestedBytes(std::string_view head) {
  constexpr std::string_view kPrefix = "GET /bytes/";
  if (head.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  head.remove_prefix(kPrefix.size());
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
  // Reading *end stays in bounds: the head ends with CR LF CR LF, so the digits stop before its
  // end. "100 " gives 100, while "12k", no digits or a number beyond 64 bits give nothing.
  if (ec != std::errc() || end == head.data() || *end != ' ') return std::nullopt;
  return n;
}

std::string responseHead(uint64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

// Sends `length` bytes of the pattern from the memfd, cycling through its period.
asio::awaitable<void> sendPattern(tcp::socket& sock, int fileFd, uint64_t length) {
  // sendfile is called on the raw descriptor, past Asio; on a blocking socket it would stall the
  // thread and all other sessions.
  sock.native_non_blocking(true);
  uint64_t sent = 0;
  while (sent < length) {
    auto offset = static_cast<off_t>(sent % kPatternPeriod);
    // Never read past the end of the period. At 60 MiB of a 100 MiB body the limits are 40, 4 and
    // 16 MiB, so 4 MiB are asked for and the next call starts again at offset 0.
    uint64_t want = std::min({length - sent, kPatternPeriod - static_cast<uint64_t>(offset), kSendfileChunk});
    // With an explicit offset the kernel leaves the descriptor's own position alone, so sessions
    // can share one memfd.
    ssize_t n = ::sendfile(sock.native_handle(), fileFd, &offset, want);
    if (n > 0) {
      sent += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      auto [ec] = co_await sock.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
      if (!ec) continue;
    }
    co_return;  // the client went away; nothing to report
  }
}

}  // namespace

asio::awaitable<void> serveHttp(tcp::socket sock, const Payload& payload) {
  std::string in;
  auto [ec, headSize] = co_await asio::async_read_until(sock, asio::dynamic_buffer(in, kMaxHead), "\r\n\r\n",
                                                        asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  auto length = requestedBytes(std::string_view(in).substr(0, headSize));
  if (!length) {
    constexpr std::string_view kNotFound =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(sock, asio::buffer(kNotFound), asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  std::string head = responseHead(*length);
  // Up to this size the in-memory copy is long enough, and head and body leave in one gathered
  // write.
  if (*length <= Payload::kSmallLimit) {
    std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(payload.smallBody().data(), *length)};
    co_await asio::async_write(sock, parts, asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  auto [wec, written] = co_await asio::async_write(sock, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
  if (wec) co_return;
  co_await sendPattern(sock, payload.fd(), *length);
}

}  // namespace ostrel::bench
