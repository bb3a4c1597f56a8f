#include "infra/forwarding/buffer_pool.h"

#include <new>

namespace ostrel::infra::forwarding {

BufferPool::Buffer BufferPool::acquire() {
  Buffer b;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      b = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Left uninitialised: its pages cost memory only once bytes pass through.
  if (!b) b.reset(new (std::nothrow) std::byte[kBufferSize]);
  if (b) lent_.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void BufferPool::release(Buffer b) {
  if (!b) return;
  lent_.fetch_sub(1, std::memory_order_relaxed);
  std::lock_guard lock(mu_);
  if (idle_.size() < keepIdle_) idle_.push_back(std::move(b));
}

BufferPool& BufferPool::shared() {
  static BufferPool pool;
  return pool;
}

}  // namespace ostrel::infra::forwarding
