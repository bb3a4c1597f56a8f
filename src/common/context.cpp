/*
 * Keeps each context as a shared State that holds its parent's State, the earlier of the two
 * deadlines and a callback passing the parent's cancellation down. Cancelling fires a stop source,
 * while a deadline is noticed only when err() reads the clock.
 */
#include "common/context.h"

#include <algorithm>
#include <functional>

namespace ostrel {

const Error ErrContextCanceled("context canceled");
const Error ErrContextDeadlineExceeded("context deadline exceeded");

namespace {
struct RequestStop {
  // Copies of a stop_source share one stop state, so stopping this copy stops the child. Holding
  // the source and not the State keeps a State from owning itself through its link.
  std::stop_source target;
  void operator()() const noexcept { const_cast<std::stop_source&>(target).request_stop(); }
};
}  // namespace

struct Context::State {
  std::optional<Clock::time_point> deadline;
  std::stop_source stop;
  std::shared_ptr<State> parent;  // keeps the parent's source alive for the link
  // Declared after stop and parent so that it is destroyed first, unregistering while both still
  // exist.
  std::optional<std::stop_callback<RequestStop>> link;
  bool cancellable = true;  // false only for background()
};

Context Context::background() {
  static const Context bg([] {
    auto s = std::make_shared<State>();
    s->cancellable = false;
    return s;
  }());
  return bg;
}

Context Context::withCancel(const Context& parent) {
  // max() marks "no deadline of its own"; the parent's still applies.
  return withDeadline(parent, Clock::time_point::max());
}

Context Context::withTimeout(const Context& parent, Clock::duration timeout) {
  return withDeadline(parent, Clock::now() + timeout);
}

Context Context::withDeadline(const Context& parent, Clock::time_point deadline) {
  auto s = std::make_shared<State>();
  s->parent = parent.s_;
  if (deadline != Clock::time_point::max()) s->deadline = deadline;
  if (parent.s_->deadline) {
    // With 5 s left on the parent, a child asking for 30 s gets 5 s.
    s->deadline = s->deadline ? std::min(*s->deadline, *parent.s_->deadline) : parent.s_->deadline;
  }
  // Many contexts derive from background(); linking them all to one source
  // that can never fire would only cost a shared lock.
  if (parent.s_->cancellable) s->link.emplace(parent.s_->stop.get_token(), RequestStop{s->stop});
  // If the parent was already cancelled, the link fired while being built and the child starts out
  // cancelled.
  return Context(std::move(s));
}

std::optional<Context::Clock::time_point> Context::deadline() const { return s_->deadline; }

void Context::cancel() const {
  if (s_->cancellable) s_->stop.request_stop();
}

bool Context::cancelled() const { return s_->stop.stop_requested(); }

std::optional<Error> Context::err() const {
  if (s_->stop.stop_requested()) return ErrContextCanceled;
  if (s_->deadline && Clock::now() >= *s_->deadline) return ErrContextDeadlineExceeded;
  return std::nullopt;
}

std::stop_token Context::stopToken() const { return s_->stop.get_token(); }

}  // namespace ostrel
