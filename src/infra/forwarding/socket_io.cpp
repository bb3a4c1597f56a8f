/*
 * Awaits Asio's composed reads and writes with as_tuple, so a failure comes back as a value that
 * ioError turns into the Result's error and is never thrown from the co_await.
 */
#include "infra/forwarding/socket_io.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "infra/forwarding/io_error.h"

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;

asio::awaitable<Result<void>> readExact(asio::ip::tcp::socket& sock, uint8_t* data, size_t n) {
  auto [ec, got] = co_await asio::async_read(sock, asio::buffer(data, n), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return ioError(ec);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> writeAll(asio::ip::tcp::socket& sock, const void* data, size_t n) {
  auto [ec, put] = co_await asio::async_write(sock, asio::buffer(data, n), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return ioError(ec);
  co_return Result<void>{};
}

void closeQuietly(asio::ip::tcp::socket& sock) {
  boost::system::error_code ec;
  // The overload taking ec doesn't throw, and the error is dropped because callers close on
  // failure paths.
  sock.close(ec);
}

}  // namespace ostrel::infra::forwarding
