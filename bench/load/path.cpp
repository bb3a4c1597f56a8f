/*
 * Turns the options into a route and opens it, with the SOCKS5 handshake done before the socket is
 * handed out.
 */
#include "load/path.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>

#include "support/endpoint.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

Path pathFromArgs(const Args& args) {
  Path p;
  p.target = parseEndpoint(args.required("target"));
  if (args.has("proxy")) {
    p.proxy = parseEndpoint(args.required("proxy"));
    p.auth.user = args.text("proxy-user", "");
    if (const char* pw = std::getenv("OSTREL_BENCH_PROXY_PASSWORD")) p.auth.password = pw;
  }
  return p;
}

asio::awaitable<tcp::socket> openPath(const Path& path) {
  tcp::socket sock(co_await asio::this_coro::executor);
  // With a proxy, the TCP connection goes to the proxy and the target is named only in the
  // handshake below.
  co_await sock.async_connect(path.proxy ? *path.proxy : path.target, asio::use_awaitable);
  // Set before the handshake so that its small messages aren't held back either.
  sock.set_option(tcp::no_delay(true));
  if (path.proxy) co_await socks5Connect(sock, path.target, path.auth);
  co_return sock;
}

std::string hostHeader(const Path& path) { return formatEndpoint(path.target); }

}  // namespace ostrel::bench
