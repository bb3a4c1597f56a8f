/*
 * Greets with one byte, then writes each chunk back before reading the next, so a peer that stops
 * reading also stops this side's reads.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

#include "server/sessions.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<void> serveHold(tcp::socket sock) {
  static constexpr char kBanner = 'h';
  auto [ec, n] = co_await asio::async_write(sock, asio::buffer(&kBanner, 1), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  std::array<char, 256> buf{};
  for (;;) {
    auto [rec, got] = co_await sock.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (rec) co_return;
    // Echo just the bytes received; the rest of buf is left over from earlier reads.
    auto [wec, put] = co_await asio::async_write(sock, asio::buffer(buf.data(), got), asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
  }
}

}  // namespace ostrel::bench
