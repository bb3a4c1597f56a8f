#include "common/wait_group.h"

#include <cassert>

namespace ostrel {

void WaitGroup::add(std::size_t n) {
  std::lock_guard lock(mu_);
  running_ += n;
}

void WaitGroup::done() {
  std::lock_guard lock(mu_);
  assert(running_ > 0);
  // Notified under the lock: once it is released, the waiter may destroy us.
  if (--running_ == 0) zero_.notify_all();
}

void WaitGroup::wait() {
  std::unique_lock lock(mu_);
  zero_.wait(lock, [this] { return running_ == 0; });
}

std::size_t WaitGroup::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

}  // namespace ostrel
