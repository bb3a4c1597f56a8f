/*
 * Builds the download request and parses the head of the reply, leaving body bytes that came with
 * it in the caller's buffer.
 */
#include "load/http_reply.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <stdexcept>

namespace ostrel::bench {

namespace asio = boost::asio;

std::string bytesRequest(std::string_view host, uint64_t bytes) {
  return "GET /bytes/" + std::to_string(bytes) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nConnection: close\r\n\r\n";
}

asio::awaitable<ReplyHead> readReplyHead(asio::ip::tcp::socket& sock, std::string& buf) {
  // The 16 KiB cap makes the read fail if no blank line turns up within it; headSize includes that
  // blank line.
  size_t headSize = co_await asio::async_read_until(sock, asio::dynamic_buffer(buf, 16 * 1024), "\r\n\r\n",
                                                    asio::use_awaitable);
  std::string_view head(buf.data(), headSize);
  if (head.substr(0, 12) != "HTTP/1.1 200") throw std::runtime_error("http: status is not 200");
  // The leading line break ties the match to the start of a header line, so "X-Content-Length: "
  // doesn't match.
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  auto at = head.find(kLength);
  if (at == std::string_view::npos) throw std::runtime_error("http: no Content-Length");
  const char* first = head.data() + at + kLength.size();
  ReplyHead out;
  out.headSize = headSize;
  auto [end, ec] = std::from_chars(first, head.data() + head.size(), out.contentLength);
  // Parsing stops at the first non-digit; a number too big for 64 bits sets ec.
  if (ec != std::errc() || end == first) throw std::runtime_error("http: bad Content-Length");
  co_return out;
}

}  // namespace ostrel::bench
