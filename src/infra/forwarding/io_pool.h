#pragma once
// The shared I/O context of the forwarding engine and the threads that run it.
// One owner starts it; stop() (or destruction) stops the threads and joins them.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

namespace ostrel::forwarding {

class IoPool {
 public:
  // threads == 0 picks one per core.
  explicit IoPool(unsigned threads = 0);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  boost::asio::io_context& context() { return io_; }
  // True on one of this pool's threads: blocking waits must not happen there.
  bool runningInThisThread() { return io_.get_executor().running_in_this_thread(); }
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::jthread> threads_;
};

}  // namespace ostrel::forwarding
