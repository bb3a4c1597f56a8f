/*
 * Lends small buffers and trades them for large ones within a budget. take and keep move buffers
 * between callers and the idle lists under the mutex and touch no counter; the public methods do
 * the counting. The counters are atomics outside the mutex, and relaxed order is enough because no
 * buffer data is published through them.
 */
#include "infra/forwarding/buffer_pool.h"

#include <algorithm>
#include <new>
#include <utility>

namespace ostrel::infra::forwarding {

namespace {
// Large buffers kept for the next bulk burst; a few cover the bulk transfers
// that run at once on a desktop.
constexpr size_t kKeepIdleGrown = 4;
}  // namespace

// Room for the full idle lists is reserved here, so keep never reallocates while it holds the
// lock. With the default of 16, up to 16 small and 4 large buffers wait, 5 MiB in all.
BufferPool::BufferPool(size_t keepIdle, size_t grownBudget) : keepIdle_(keepIdle), grownBudget_(grownBudget) {
  idle_.reserve(keepIdle_);
  idleGrown_.reserve(std::min(keepIdle_, kKeepIdleGrown));
}

BufferPool::Buffer BufferPool::take(size_t size) {
  Buffer b;
  {
    std::lock_guard lock(mu_);
    auto& idle = size == kGrownSize ? idleGrown_ : idle_;
    if (!idle.empty()) {
      b = std::move(idle.back());
      idle.pop_back();
    }
  }
  // Allocation happens after the lock is released, so a slow one does not hold up other threads.
  if (!b) {
    // Left uninitialised: its pages cost memory only once bytes pass through.
    b.bytes.reset(new (std::nothrow) std::byte[size]);
    // Size 0 on failure keeps an empty buffer from counting as grown.
    b.size = b.bytes ? size : 0;
  }
  return b;
}

// A buffer beyond the limit is freed with the parameter, after the lock guard has gone.
void BufferPool::keep(Buffer b) {
  std::lock_guard lock(mu_);
  if (b.grown()) {
    if (idleGrown_.size() < std::min(keepIdle_, kKeepIdleGrown)) idleGrown_.push_back(std::move(b));
  } else if (idle_.size() < keepIdle_) {
    idle_.push_back(std::move(b));
  }
}

BufferPool::Buffer BufferPool::acquire() {
  Buffer b = take(kSize);
  if (b) lent_.fetch_add(1, std::memory_order_relaxed);
  return b;
}

bool BufferPool::grow(Buffer& b) {
  if (!b || b.grown()) return b.grown();
  size_t now = grown_.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads now, so the budget is tested again on each round. The slot is
    // claimed before allocating: at 15 of 16 one of two racing callers gets it, and the other is
    // refused.
    if (now >= grownBudget_) return false;
  } while (!grown_.compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
  Buffer large = take(kGrownSize);
  if (!large) {
    grown_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  // The small buffer goes back to the pool with its contents, hence the rule that it holds no
  // bytes. lent_ stays the same, as one loan replaces another.
  keep(std::exchange(b, std::move(large)));
  return true;
}

void BufferPool::shrink(Buffer& b) {
  if (!b.grown()) return;
  grown_.fetch_sub(1, std::memory_order_relaxed);
  Buffer small = take(kSize);
  // The caller is left with an empty buffer, which release ignores, so the loan must be counted
  // off here.
  if (!small) lent_.fetch_sub(1, std::memory_order_relaxed);
  keep(std::exchange(b, std::move(small)));
}

void BufferPool::release(Buffer b) {
  if (!b) return;
  lent_.fetch_sub(1, std::memory_order_relaxed);
  if (b.grown()) grown_.fetch_sub(1, std::memory_order_relaxed);
  keep(std::move(b));
}

BufferPool& BufferPool::shared() {
  static BufferPool pool;
  return pool;
}

}  // namespace ostrel::infra::forwarding
