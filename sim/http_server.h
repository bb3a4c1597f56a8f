#pragma once
// A small HTTP/1.1 server on Beast: keep-alive, one coroutine per connection,
// optional TLS. Replies may be delayed, sent without Content-Length or
// trickled in chunks, for the clients' timeout and download tests.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>

#include "common/result.h"
#include "infra/forwarding/io_pool.h"
#include "http_types.h"

namespace ostrel::sim {

class HttpServer {
 public:
  // `tls` (may be null) must outlive the server.
  // Listens on the pool's first context; each connection lives on the next one in turn.
  HttpServer(infra::forwarding::IoPool& pool, HttpHandler handler, boost::asio::ssl::context* tls);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  Result<boost::asio::ip::tcp::endpoint> listen(const boost::asio::ip::tcp::endpoint& ep);

 private:
  boost::asio::awaitable<void> acceptLoop();
  boost::asio::awaitable<void> servePlain(boost::asio::ip::tcp::socket s);
  boost::asio::awaitable<void> serveTls(boost::asio::ip::tcp::socket s);

  infra::forwarding::IoPool& pool_;
  HttpHandler handler_;
  boost::asio::ssl::context* tls_;
  boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace ostrel::sim
