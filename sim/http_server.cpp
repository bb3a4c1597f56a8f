/*
 * Accepts TCP connections and answers HTTP requests on them, plain or over TLS, through a handler
 * callback. listen opens the acceptor and starts the accept loop on a strand; the loop spawns one
 * coroutine per socket on a context from the pool. That coroutine reads a request, calls the
 * handler, waits out the reply's delay, writes the reply and repeats until an error or a reply
 * that ends the connection. The coroutines use the server's members, so the server must outlive
 * them, and the handler must allow concurrent calls if the pool's contexts run on different
 * threads.
 */
#include "http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include <fmt/format.h>

#include "common/log.h"
#include "common/strings.h"
#include "infra/forwarding/io_error.h"

namespace ostrel::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(60);
// A body above 1 MiB (1 << 20 is 1,048,576 bytes) makes the read fail, and the connection is then
// dropped without a reply.
constexpr size_t kBodyLimit = 1 << 20;

HttpRequest toRequest(const http::request<http::string_body>& req, const asio::ip::address& peer) {
  HttpRequest r;
  r.method = std::string(req.method_string());
  r.authorization = std::string(req[http::field::authorization]);
  r.contentType = std::string(req[http::field::content_type]);
  r.body = req.body();
  r.peer = peer;
  // A target that is not in origin form, such as a full URL, is kept raw as the path, with no
  // query. Otherwise the path is percent-decoded, and a plus in the query becomes a space: q=a+b
  // gives "a b".
  auto u = boost::urls::parse_origin_form(req.target());
  if (!u) {
    r.path = std::string(req.target());
    return r;
  }
  r.path = u->path();
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  for (auto p : u->params(opts)) r.query.emplace(p.key, p.value);
  return r;
}

std::string headText(const HttpReply& rep, bool keepAlive) {
  std::string h = fmt::format("HTTP/1.1 {} {}\r\n", rep.status, std::string_view(http::obsolete_reason(
                                                                      static_cast<http::status>(rep.status))));
  h += "Server: ostrel-sim\r\n";
  if (!rep.contentType.empty()) h += fmt::format("Content-Type: {}\r\n", rep.contentType);
  // Without a length the client can find the end of the body only when the connection closes,
  // which is why serveStream then refuses keep-alive.
  if (!rep.noContentLength) h += fmt::format("Content-Length: {}\r\n", rep.body.size());
  for (const auto& [k, v] : rep.headers) h += fmt::format("{}: {}\r\n", k, v);
  h += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return h;
}

// Suspends the calling coroutine, not its thread. A zero or negative pause returns true at once
// without a timer; false means the wait failed and the caller gives up.
template <class Stream>
asio::awaitable<bool> pause(Stream& stream, std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return true;
  asio::steady_timer t(stream.get_executor(), d);
  auto [ec] = co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

template <class Stream>
asio::awaitable<bool> writeReply(Stream& stream, const HttpReply& rep, bool keepAlive) {
  const std::string head = headText(rep, keepAlive);
  beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return false;
  size_t off = 0;
  while (off < rep.body.size()) {
    const bool paused = co_await pause(stream, rep.chunkPause);
    if (!paused) co_return false;
    // With a pause set, the body goes out in pieces, each preceded by a wait: 10 bytes with a
    // chunkSize of 4 are sent as 4, 4 and 2. chunkSize must then be above zero, or off never
    // advances. Without a pause, one write sends everything.
    const size_t len = rep.chunkPause.count() > 0 ? std::min(rep.chunkSize, rep.body.size() - off)
                                                  : rep.body.size() - off;
    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    auto [wec, m] = co_await asio::async_write(stream, asio::buffer(rep.body.data() + off, len),
                                               asio::as_tuple(asio::use_awaitable));
    if (wec) co_return false;
    off += len;
  }
  co_return true;
}

// Serves requests until the peer leaves or a reply ends the connection; true
// when the connection should be closed gracefully.
template <class Stream>
asio::awaitable<bool> serveStream(Stream& stream, const HttpHandler& handler, const asio::ip::address& peer) {
  // Kept across requests because a read can also take in the first bytes of the next one; the
  // parser handles a single message and is made anew.
  beast::flat_buffer buf;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    // This one deadline covers the header, the interim answer and the body together.
    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    auto [hec, hn] = co_await http::async_read_header(stream, buf, parser, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return false;
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      // Without the interim answer curl holds a larger body back for a second.
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [cec, cn] = co_await asio::async_write(stream, asio::buffer(kContinue), asio::as_tuple(asio::use_awaitable));
      if (cec) co_return false;
    }
    auto [ec, n] = co_await http::async_read(stream, buf, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    const auto& req = parser.get();
    HttpReply rep = handler(toRequest(req, peer));
    const bool waited = co_await pause(stream, rep.delay);
    if (!waited) co_return false;
    const bool keepAlive = req.keep_alive() && !rep.noContentLength;
    const bool written = co_await writeReply(stream, rep, keepAlive);
    if (!written) co_return false;
    if (!keepAlive) co_return true;
  }
}

}  // namespace

// acceptor_ is built from acceptStrand_, which therefore has to be declared first in the class.
HttpServer::HttpServer(infra::forwarding::IoPool& pool, HttpHandler handler, asio::ssl::context* tls)
    : pool_(pool),
      handler_(std::move(handler)),
      tls_(tls),
      acceptStrand_(asio::make_strand(pool.context())),
      acceptor_(acceptStrand_) {}

// Each step runs only if the earlier ones succeeded, so the error reported is the first. The
// returned endpoint holds the real port when port 0 was asked for.
Result<tcp::endpoint> HttpServer::listen(const tcp::endpoint& ep) {
  boost::system::error_code ec;
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return errorf("listen tcp {}: {}", joinHostPort(ep.address().to_string(), std::to_string(ep.port())),
                  infra::forwarding::ioError(ec).message());
  }
  asio::co_spawn(acceptStrand_, acceptLoop(), asio::detached);
  return acceptor_.local_endpoint();
}

asio::awaitable<void> HttpServer::acceptLoop() {
  for (;;) {
    // Chosen before the accept, so that the new socket is tied to the context that will run its
    // coroutine.
    asio::io_context& home = pool_.next();
    auto [ec, sock] = co_await acceptor_.async_accept(home, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!acceptor_.is_open() || ec == asio::error::operation_aborted) break;
      // Other errors, such as running out of descriptors, may persist; the wait keeps the loop
      // from spinning.
      asio::steady_timer pauseTimer(acceptStrand_, std::chrono::milliseconds(20));
      co_await pauseTimer.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (tls_) {
      asio::co_spawn(home, serveTls(std::move(sock)), asio::detached);
    } else {
      asio::co_spawn(home, servePlain(std::move(sock)), asio::detached);
    }
  }
}

asio::awaitable<void> HttpServer::servePlain(tcp::socket s) {
  boost::system::error_code ec;
  // Read before the socket is moved into the stream.
  const auto peer = s.remote_endpoint(ec).address();
  beast::tcp_stream stream(std::move(s));
  const bool graceful = co_await serveStream(stream, handler_, peer);
  if (graceful) stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.socket().close(ec);
}

asio::awaitable<void> HttpServer::serveTls(tcp::socket s) {
  boost::system::error_code ec;
  const auto peer = s.remote_endpoint(ec).address();
  beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(s)), *tls_);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
  // After a failed or timed-out handshake, returning destroys the stream, which closes the socket.
  if (hec) co_return;
  const bool graceful = co_await serveStream(stream, handler_, peer);
  if (graceful) {
    // close_notify tells the client that a body without length is complete.
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    auto [sec] = co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
    (void)sec;
  }
  beast::get_lowest_layer(stream).socket().close(ec);
}

}  // namespace ostrel::sim
