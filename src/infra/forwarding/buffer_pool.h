#pragma once
// Buffers for the portable pump (relay_portable.cpp), lent out per burst of
// data, so that an idle tunnel holds none. Thread-safe.
//
// Buffers are small. A direction moving bulk data may swap its buffer for a
// large one, for fewer system calls per byte, but only within a budget for the
// whole process: a large buffer stuck behind a client that stopped reading
// holds its memory for nothing. A direction that had to wait for its
// destination swaps back.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::infra::forwarding {

class BufferPool {
 public:
  static constexpr size_t kSize = 64 * 1024;
  static constexpr size_t kGrownSize = 1024 * 1024;
  static constexpr size_t kDefaultGrownBudget = 16;

  struct Buffer {
    std::unique_ptr<std::byte[]> bytes;
    size_t size = 0;
    explicit operator bool() const { return bytes != nullptr; }
    bool grown() const { return size == kGrownSize; }
  };

  // Up to `keepIdle` small and a few large returned buffers wait for the
  // next burst; more are freed.
  explicit BufferPool(size_t keepIdle = 16, size_t grownBudget = kDefaultGrownBudget);
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A small buffer, or an empty one when memory runs out.
  Buffer acquire();
  // Swaps `b`, which holds no bytes, for a large buffer when the budget
  // allows; false leaves it as it is.
  bool grow(Buffer& b);
  // Swaps a large `b`, which holds no bytes, for a small one (an empty one
  // when memory runs out).
  void shrink(Buffer& b);
  // Takes a buffer back, whatever it still holds.
  void release(Buffer b);

  // Buffers acquired and not yet released, large ones among them.
  size_t lent() const { return lent_.load(std::memory_order_relaxed); }
  size_t grownCount() const { return grown_.load(std::memory_order_relaxed); }

  static BufferPool& shared();

 private:
  Buffer take(size_t size);
  void keep(Buffer b);

  std::mutex mu_;
  std::vector<Buffer> idle_;
  std::vector<Buffer> idleGrown_;
  size_t keepIdle_;
  size_t grownBudget_;
  std::atomic<size_t> lent_{0};
  std::atomic<size_t> grown_{0};
};

}  // namespace ostrel::infra::forwarding
