#include "infra/forwarding/context_watch.h"

#include <boost/asio/post.hpp>

namespace ostrel::infra::forwarding {

struct ContextWatch::State {
  explicit State(boost::asio::any_io_executor e) : ex(std::move(e)) {}
  boost::asio::any_io_executor ex;
  std::optional<boost::asio::steady_timer> timer;  // only with a deadline: most watches have none
  std::function<void()> onFire;
  bool armed = true;  // touched only on `ex`
  bool fired = false;

  void fire() {
    if (!armed || fired) return;
    fired = true;
    if (timer) timer->cancel();
    onFire();
  }
};

void ContextWatch::Post::operator()() const noexcept {
  // Cancellation may come from any thread: hop onto the watched executor.
  boost::asio::post(st->ex, [s = st] { s->fire(); });
}

ContextWatch::ContextWatch(boost::asio::any_io_executor ex, const Context& ctx, std::function<void()> onFire)
    : st_(std::make_shared<State>(ex)) {
  st_->onFire = std::move(onFire);
  if (auto d = ctx.deadline()) {
    st_->timer.emplace(st_->ex, *d);
    st_->timer->async_wait([s = st_](boost::system::error_code ec) {
      if (!ec) s->fire();
    });
  }
  onCancel_.emplace(ctx.stopToken(), Post{st_});
}

ContextWatch::~ContextWatch() {
  onCancel_.reset();  // waits for a running callback; later cancels do nothing
  st_->armed = false;
  if (st_->timer) st_->timer->cancel();
}

bool ContextWatch::fired() const { return st_->fired; }

}  // namespace ostrel::infra::forwarding
