#pragma once
// Bounds an awaitable operation in time: a peer that stalls must cost a
// benchmark one failed sample, never the whole run.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <stdexcept>
#include <utility>
#include <variant>

namespace ostrel::bench {

// Runs `op`; when `limit` passes first, `op` is cancelled and std::runtime_error
// ("timed out") is thrown. `op` must yield a value (the operators cannot return void).
template <typename T>
boost::asio::awaitable<T> withTimeout(boost::asio::awaitable<T> op, std::chrono::steady_clock::duration limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto ex = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(ex, limit);
  std::variant<T, std::monostate> result = co_await (std::move(op) || timer.async_wait(boost::asio::use_awaitable));
  if (result.index() == 1) throw std::runtime_error("timed out");
  co_return std::get<0>(std::move(result));
}

}  // namespace ostrel::bench
