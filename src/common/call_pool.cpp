#include "common/call_pool.h"

#include <algorithm>

namespace ostrel {

CallPool::CallPool(std::size_t maxThreads, std::size_t maxWaiting)
    : max_(std::max<std::size_t>(maxThreads, 1)), maxWaiting_(maxWaiting) {}

CallPool::~CallPool() { shutdown(); }

bool CallPool::submit(std::function<void()> job) {
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  // Counted against the threads there may be, not those started yet, so a
  // burst is refused the same way however fast the threads pick jobs up.
  const std::size_t accepted = queue_.size() + busy_;
  if (accepted >= max_ && accepted - max_ >= maxWaiting_) return false;
  queue_.push_back(std::move(job));
  // Idle threads pick up what is queued; only when there are fewer idle ones
  // than waiting jobs does a new thread help.
  if (idle_ < queue_.size() && threads_.size() < max_) {
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
  return true;
}

void CallPool::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
}

void CallPool::shutdown() {
  close();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

std::size_t CallPool::threadCount() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

std::size_t CallPool::idleThreads() const {
  std::lock_guard lock(mu_);
  return idle_;
}

void CallPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    job();
    // What a job holds is never released under the lock.
    job = nullptr;
    lock.lock();
    --busy_;
  }
}

}  // namespace ostrel
