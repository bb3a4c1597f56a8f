#pragma once
// IP:PORT text to an endpoint; the bench tools take literal addresses only.
#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>

namespace ostrel::bench {

// Throws std::invalid_argument on anything but an IP literal with a port 0..65535.
boost::asio::ip::tcp::endpoint parseEndpoint(std::string_view text);

std::string formatEndpoint(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace ostrel::bench
