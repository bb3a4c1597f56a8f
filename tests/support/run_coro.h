#pragma once
// Runs a coroutine on its own strand of an IoPool and waits for its result,
// so tests can call the engine's coroutines in blocking style.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>

#include "infra/forwarding/io_pool.h"

namespace ostrel::testing {

// co_spawn needs a default-constructible result; Result<T> is not.
template <typename T>
boost::asio::awaitable<std::optional<T>> asOptional(boost::asio::awaitable<T> a) {
  co_return co_await std::move(a);
}

// `make` receives the strand's executor and returns the awaitable to run.
template <typename Make>
auto runOnStrand(infra::forwarding::IoPool& pool, Make make) {
  auto strand = boost::asio::make_strand(pool.context());
  return *boost::asio::co_spawn(strand, asOptional(make(strand)), boost::asio::use_future).get();
}

}  // namespace ostrel::testing
