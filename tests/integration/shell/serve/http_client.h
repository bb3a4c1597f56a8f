#pragma once
// A blocking HTTP/1.1 client for the browser-mode tests: raw requests in,
// parsed answers out, and an event stream read piece by piece. Reads time out
// (5 s) so that a fault shows as a failed expectation instead of a hang.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ostrel::testing {

struct HttpAnswer {
  unsigned status = 0;  // 0: no answer (closed or timed out)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

class HttpClient {
 public:
  explicit HttpClient(uint16_t port);

  // Writes the bytes as they are and reads one answer.
  HttpAnswer exchange(const std::string& raw, bool headRequest = false);
  void send(const std::string& raw);
  HttpAnswer read(bool headRequest = false);

  // An answer whose body keeps coming: read its header now, then the body
  // until it holds `text` (or the stream ends or times out).
  HttpAnswer readHeader();
  std::string readBodyUntil(const std::string& text);
  // True when the server ended the stream (end of body or connection).
  bool streamEnded();

  bool closedByPeer();
  void close();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buf_;
  std::optional<boost::beast::http::response_parser<boost::beast::http::string_body>> stream_;
};

// "METHOD TARGET HTTP/1.1" with the Host line, the extra header lines (each
// ending in \r\n) and the body with its length.
std::string request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& extraHeaders = "", const std::string& body = "");

}  // namespace ostrel::testing
