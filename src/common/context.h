#pragma once
// Context: a deadline plus a cancellation signal, handed to every operation that
// waits. Cheap to copy (shared state); derived contexts end no later than their
// parent and are cancelled with it. Thread-safe.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "common/error.h"

namespace ostrel {

// Returned by Context::err().
extern const Error ErrContextCanceled;          // "context canceled"
extern const Error ErrContextDeadlineExceeded;  // "context deadline exceeded"

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Never cancelled, no deadline.
  static Context background();

  // Derived contexts. `withTimeout` keeps the parent's deadline when it is
  // earlier. Cancelling the child never affects the parent.
  static Context withCancel(const Context& parent);
  static Context withTimeout(const Context& parent, Clock::duration timeout);
  static Context withDeadline(const Context& parent, Clock::time_point deadline);

  std::optional<Clock::time_point> deadline() const;
  // Cancels this context and every context derived from it.
  void cancel() const;
  bool cancelled() const;
  // nullopt while the context is live; else why it ended.
  std::optional<Error> err() const;
  bool done() const { return err().has_value(); }

  // Fires when cancel() is called on this context or an ancestor (not at the
  // deadline: waiters arm their own timers from deadline()).
  std::stop_token stopToken() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace ostrel
