/*
 * Lends out non-blocking pipes, reusing idle ones before making new ones. mu_ guards the idle list
 * and the default size, while grown_ counts enlarged pipes against the budget without a lock.
 */
#include "infra/forwarding/pipe_pool.h"

#include <fcntl.h>
#include <unistd.h>

namespace ostrel::infra::forwarding {

PipePool::~PipePool() {
  for (Pipe p : idle_) closePipe(p);
}

PipePool::Pipe PipePool::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      Pipe p = idle_.back();
      idle_.pop_back();
      return p;
    }
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  std::lock_guard lock(mu_);
  if (defaultSize_ == 0) defaultSize_ = ::fcntl(fds[1], F_GETPIPE_SZ);
  return {fds[0], fds[1], false};
}

bool PipePool::grow(Pipe& p) {
  if (!p || p.grown) return p.grown;
  size_t now = grown_.load(std::memory_order_relaxed);
  // Takes a place in the budget before resizing. With 15 of 16 used and two threads here, one gets
  // the last place; the other reloads 16 and gives up.
  do {
    if (now >= grownBudget_) return false;
  } while (!grown_.compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
  if (::fcntl(p.w, F_SETPIPE_SZ, kGrownSize) < 0) {
    // Over the user's quota, say: the default size works too.
    grown_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  p.grown = true;
  return true;
}

void PipePool::shrink(Pipe& p) {
  if (!p.grown) return;
  int size;
  {
    std::lock_guard lock(mu_);
    size = defaultSize_;
  }
  // A size of 0 means the default was never learned; the pipe then keeps its size but leaves the
  // budget.
  if (size > 0 && ::fcntl(p.w, F_SETPIPE_SZ, size) < 0) {
    // Still holding bytes: it cannot shrink, so it must not go back grown.
    discard(p);
    p = {};
    return;
  }
  p.grown = false;
  grown_.fetch_sub(1, std::memory_order_relaxed);
}

void PipePool::release(Pipe p) {
  shrink(p);
  // shrink may have discarded the pipe and cleared p.
  if (!p) return;
  {
    std::lock_guard lock(mu_);
    if (idle_.size() < keepIdle_) {
      idle_.push_back(p);
      return;
    }
  }
  closePipe(p);
}

void PipePool::discard(Pipe p) {
  if (p.grown) grown_.fetch_sub(1, std::memory_order_relaxed);
  closePipe(p);
}

void PipePool::closePipe(Pipe p) {
  if (p.r >= 0) ::close(p.r);
  if (p.w >= 0) ::close(p.w);
}

PipePool& PipePool::shared() {
  static PipePool pool;
  return pool;
}

}  // namespace ostrel::infra::forwarding
