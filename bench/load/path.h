#pragma once
// How the load tool reaches the bench server: directly, or through a SOCKS5
// proxy (the relay under test, a peer relay or a gateway alone).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>

#include "load/args.h"
#include "support/socks5_client.h"

namespace ostrel::bench {

struct Path {
  boost::asio::ip::tcp::endpoint target;
  std::optional<boost::asio::ip::tcp::endpoint> proxy;
  ProxyAuth auth;
};

// --target IP:PORT [--proxy IP:PORT [--proxy-user USER]]; the proxy password
// comes from OSTREL_BENCH_PROXY_PASSWORD, never from the command line.
Path pathFromArgs(const Args& args);

// A connected socket on which the target's byte stream begins.
boost::asio::awaitable<boost::asio::ip::tcp::socket> openPath(const Path& path);

// "IP:PORT" of the target, for a Host header.
std::string hostHeader(const Path& path);

}  // namespace ostrel::bench
