/*
 * Sends raw request text over a blocking loopback socket and parses what comes back with Beast.
 * Ordinary answers get a parser each, while a stream keeps one parser from readHeader() on, which
 * the later body reads continue. Both share one buffer, so bytes read beyond one answer are kept
 * for the next. Errors are not thrown: a failed connect, write or read ends in an answer with
 * status 0.
 */
#include "http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <fmt/format.h>

#include "common/strings.h"

namespace ostrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// A header that comes twice keeps its last value only.
template <class Parser>
HttpAnswer answerOf(const Parser& p) {
  HttpAnswer a;
  const auto& m = p.get();
  a.status = m.result_int();
  for (const auto& f : m) a.headers[lower(std::string(f.name_string()))] = std::string(f.value());
  a.body = m.body();
  return a;
}

}  // namespace

HttpClient::HttpClient(uint16_t port) : socket_(io_) {
  beast::error_code ec;
  socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  timeval tv{5, 0};
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void HttpClient::send(const std::string& raw) {
  beast::error_code ec;
  asio::write(socket_, asio::buffer(raw), ec);
}

HttpAnswer HttpClient::read(bool headRequest) {
  http::response_parser<http::string_body> p;
  p.body_limit(64 << 20);
  // An answer to HEAD may announce a length but sends no body, so the parser must not wait for
  // one.
  p.skip(headRequest);
  beast::error_code ec;
  http::read(socket_, buf_, p, ec);
  if (ec) return {};
  return answerOf(p);
}

HttpAnswer HttpClient::exchange(const std::string& raw, bool headRequest) {
  send(raw);
  return read(headRequest);
}

HttpAnswer HttpClient::readHeader() {
  stream_.emplace();
  // A stream has no final size, and the parser's default limit would cut off a long one.
  stream_->body_limit(boost::none);
  beast::error_code ec;
  http::read_header(socket_, buf_, *stream_, ec);
  if (ec) return {};
  return answerOf(*stream_);
}

std::string HttpClient::readBodyUntil(const std::string& text) {
  // The body grows from the start of the stream, so text that has already arrived returns without
  // another read, and the result includes earlier events.
  while (stream_ && stream_->get().body().find(text) == std::string::npos && !stream_->is_done()) {
    beast::error_code ec;
    http::read_some(socket_, buf_, *stream_, ec);
    if (ec) break;
  }
  return stream_ ? stream_->get().body() : "";
}

bool HttpClient::streamEnded() {
  if (!stream_) return true;
  while (!stream_->is_done()) {
    beast::error_code ec;
    http::read_some(socket_, buf_, *stream_, ec);
    if (ec) return ec == http::error::end_of_stream || ec == asio::error::eof ||
                    ec == asio::error::connection_reset || ec == http::error::partial_message;
  }
  return true;
}

bool HttpClient::closedByPeer() {
  char c;
  beast::error_code ec;
  // Leftover bytes are read and dropped until the connection ends.
  for (;;) {
    socket_.read_some(asio::buffer(&c, 1), ec);
    if (ec) return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
}

void HttpClient::close() {
  beast::error_code ec;
  socket_.close(ec);
}

std::string request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& extraHeaders, const std::string& body) {
  std::string r = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}", method, target, host, extraHeaders);
  // A POST states its length even when empty, as Content-Length: 0.
  if (!body.empty() || method == "POST") r += fmt::format("Content-Length: {}\r\n", body.size());
  return r + "\r\n" + body;
}

}  // namespace ostrel::testing
