#pragma once
// Runs one top-level coroutine on a single-threaded io_context to completion.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace ostrel::bench {

// Returns the coroutine's value or rethrows its exception.
template <typename T>
T runSync(boost::asio::io_context& io, boost::asio::awaitable<T> op) {
  std::optional<T> value;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T v) {
    if (e) error = e;
    else value.emplace(std::move(v));
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

}  // namespace ostrel::bench
