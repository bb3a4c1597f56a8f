#pragma once
// Whole reads and writes on a socket as Results, and closing that cannot fail.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace ostrel::infra::forwarding {

// Exactly n bytes; a short read fails with the read error ("EOF" at the end).
boost::asio::awaitable<Result<void>> readExact(boost::asio::ip::tcp::socket& sock, uint8_t* data, size_t n);
boost::asio::awaitable<Result<void>> writeAll(boost::asio::ip::tcp::socket& sock, const void* data, size_t n);
void closeQuietly(boost::asio::ip::tcp::socket& sock);

}  // namespace ostrel::infra::forwarding
