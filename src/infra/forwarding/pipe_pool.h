#pragma once
// Pipes for the splice pump (relay_splice.cpp), lent out per burst of data.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace ostrel::infra::forwarding {

// Thread-safe.
//
// Pipes start at the system's default size. A direction moving bulk data may
// grow its pipe for fewer system calls, but only within a budget for the
// whole process: a pipe's pages count against a per-user quota shared with
// every other program of the user, and a large pipe stuck behind a client that
// stopped reading would hold them for nothing. A grown pipe is shrunk again
// when it comes back.
class PipePool {
 public:
  struct Pipe {
    int r = -1;
    int w = -1;
    bool grown = false;
    explicit operator bool() const { return r >= 0; }
  };

  static constexpr int kGrownSize = 1024 * 1024;
  static constexpr size_t kDefaultGrownBudget = 16;

  explicit PipePool(size_t keepIdle = 64, size_t grownBudget = kDefaultGrownBudget)
      : keepIdle_(keepIdle), grownBudget_(grownBudget) {}
  ~PipePool();
  PipePool(const PipePool&) = delete;
  PipePool& operator=(const PipePool&) = delete;

  // An empty pipe of the default size, or an invalid one when none can be created.
  Pipe acquire();
  // Grows `p` to kGrownSize when the budget allows; false leaves it as it is.
  bool grow(Pipe& p);
  // Returns a grown pipe that holds no bytes to the default size and the budget.
  void shrink(Pipe& p);
  // Gives back a pipe that holds no bytes.
  void release(Pipe p);
  // Closes a pipe that may still hold bytes.
  void discard(Pipe p);

  size_t grownCount() const { return grown_.load(std::memory_order_relaxed); }

  static PipePool& shared();

 private:
  static void closePipe(Pipe p);

  std::mutex mu_;
  std::vector<Pipe> idle_;
  size_t keepIdle_;
  size_t grownBudget_;
  std::atomic<size_t> grown_{0};
  int defaultSize_ = 0;  // learned from the first pipe made
};

}  // namespace ostrel::infra::forwarding
