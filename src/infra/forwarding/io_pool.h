#pragma once
// The I/O contexts of the forwarding engine and the threads that run them: one
// context per thread, and each connection lives on one context for its whole
// life, so a connection's handlers never run concurrently and need no strand.
// One owner starts the pool; stop() (or destruction) stops the threads and
// joins them. NOTE: close every listener first: a tunnel being relayed lives
// in handlers on these contexts and is only released when they run.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ostrel::infra::forwarding {

class IoPool {
 public:
  // threads == 0 picks one per core.
  explicit IoPool(unsigned threads = 0);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // The first context: listening sockets, timers and other long-lived objects.
  boost::asio::io_context& context() { return *contexts_.front(); }
  // The contexts in turn: where each new connection lives.
  boost::asio::io_context& next();
  size_t size() const { return contexts_.size(); }
  boost::asio::io_context& at(size_t i) { return *contexts_[i]; }
  // True on one of this pool's threads: blocking waits must not happen there.
  bool runningInThisThread() const;
  void stop();

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<Guard> guards_;
  std::vector<std::jthread> threads_;
  std::atomic<size_t> next_{0};
};

}  // namespace ostrel::infra::forwarding
