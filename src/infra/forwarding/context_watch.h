#pragma once
// Ends a coroutine's pending socket operations when a Context expires or is
// cancelled, by running `onFire` (typically closing the sockets) on the
// coroutine's executor. Must be created and destroyed on that executor (whose
// handlers never run concurrently), which is also where `onFire` runs, so no
// socket is touched from two threads.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "common/context.h"

namespace ostrel::infra::forwarding {

class ContextWatch {
 public:
  ContextWatch(boost::asio::any_io_executor ex, const Context& ctx, std::function<void()> onFire);
  ~ContextWatch();
  ContextWatch(const ContextWatch&) = delete;
  ContextWatch& operator=(const ContextWatch&) = delete;

  // True once `onFire` has run.
  bool fired() const;

 private:
  struct State;
  struct Post {
    std::shared_ptr<State> st;
    void operator()() const noexcept;
  };
  std::shared_ptr<State> st_;
  std::optional<std::stop_callback<Post>> onCancel_;
};

}  // namespace ostrel::infra::forwarding
