#pragma once
// One coroutine per accepted connection of the bench server.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/payload.h"

namespace ostrel::bench {

// Answers one request "GET /bytes/N" with N bytes of the pattern (sendfile for
// large bodies), then closes: every request of the load tool is a connection.
boost::asio::awaitable<void> serveHttp(boost::asio::ip::tcp::socket sock, const Payload& payload);

// Sends one byte ("h") so a client can see the path is open end to end, then
// echoes whatever arrives until the peer closes. Idle tunnels end here.
boost::asio::awaitable<void> serveHold(boost::asio::ip::tcp::socket sock);

}  // namespace ostrel::bench
