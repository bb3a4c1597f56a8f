#pragma once
// Buffers for the portable pump (relay_portable.cpp), lent out per burst of
// data, so that an idle tunnel holds none. Thread-safe.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::infra::forwarding {

class BufferPool {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;
  using Buffer = std::unique_ptr<std::byte[]>;

  // Up to `keepIdle` returned buffers wait for the next burst; more are freed.
  explicit BufferPool(size_t keepIdle = 16) : keepIdle_(keepIdle) { idle_.reserve(keepIdle); }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of kBufferSize bytes, or null when memory runs out.
  Buffer acquire();
  // Takes a buffer back, whatever it still holds.
  void release(Buffer b);
  // Buffers acquired and not yet released.
  size_t lent() const { return lent_.load(std::memory_order_relaxed); }

  static BufferPool& shared();

 private:
  std::mutex mu_;
  std::vector<Buffer> idle_;
  size_t keepIdle_;
  std::atomic<size_t> lent_{0};
};

}  // namespace ostrel::infra::forwarding
