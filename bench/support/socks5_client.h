#pragma once
// The client side of a SOCKS5 CONNECT (RFC 1928, with RFC 1929 username and
// password when asked), written apart from the engine's own codec so that the
// benchmarks do not share its faults.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace ostrel::bench {

struct ProxyAuth {
  std::string user;  // empty: offer "no authentication" only
  std::string password;
};

// Negotiates on a connected socket and sends CONNECT for `target`; returns once
// the whole success reply has been read, so the next byte is the target's.
// Throws std::runtime_error naming the step that failed.
boost::asio::awaitable<void> socks5Connect(boost::asio::ip::tcp::socket& sock,
                                           const boost::asio::ip::tcp::endpoint& target, const ProxyAuth& auth);

}  // namespace ostrel::bench
