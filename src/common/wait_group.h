#pragma once
// Counts running tasks so that a shutdown can wait for all of them: add()
// before a task starts, done() as its very last step, wait() until none runs.
//
// Thread-safe. done() touches nothing of the group after it lets wait()
// return, so the waiter may destroy the group (and what owns it) at once.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ostrel {

class WaitGroup {
 public:
  void add(std::size_t n = 1);
  void done();
  void wait();
  std::size_t running() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable zero_;
  std::size_t running_ = 0;
};

}  // namespace ostrel
