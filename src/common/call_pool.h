#pragma once
// The threads that run the page's calls. A call may block for up to ~45 s
// (creating a forward), so the pool starts a thread whenever every thread is
// busy, up to `maxThreads`; beyond that, calls wait in order of arrival, at
// most `maxWaiting` of them.
//
// Thread-safe. Threads are started on demand and kept until shutdown.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

class CallPool {
 public:
  explicit CallPool(std::size_t maxThreads, std::size_t maxWaiting = SIZE_MAX);
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Queues `job`; false (and `job` dropped) once closed, or when
  // every thread is busy and `maxWaiting` jobs already wait.
  bool submit(std::function<void()> job);

  // Refuses new jobs and drops those not yet started, without waiting for
  // the running ones (so that they can be told to end after this).
  void close();
  // close(), then waits for the running jobs to return. Idempotent; also done
  // by the destructor.
  void shutdown();

  std::size_t threadCount() const;
  // Threads waiting for a job.
  std::size_t idleThreads() const;

 private:
  void work();

  const std::size_t max_;
  const std::size_t maxWaiting_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;  // threads running a job
  bool stopping_ = false;
};

}  // namespace ostrel
