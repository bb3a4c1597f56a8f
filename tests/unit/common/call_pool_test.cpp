// The threads of the page's calls: blocking calls run side by side up to the
// limit, later ones wait their turn (as many as allowed), and shutdown drops
// what has not started.
#include "common/call_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Jobs that block until released, counting how many run at once.
class Gate {
 public:
  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(mu_);
      ++running_;
      ++started_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
      --running_;
      ++finished_;
      cv_.notify_all();
    };
  }
  bool waitStarted(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return started_ >= n; });
  }
  bool waitFinished(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return finished_ >= n; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  int started() {
    std::lock_guard lock(mu_);
    return started_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0, started_ = 0, finished_ = 0;
  bool open_ = false;
};

TEST(CallPool, BlockingCallsRunSideBySideUpToTheLimit) {
  Gate gate;
  CallPool pool(3);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.submit(gate.job()));
  // Three block at once; had they run one after another, the second would
  // never start.
  EXPECT_TRUE(gate.waitStarted(3));
  EXPECT_FALSE(gate.waitStarted(4, 200ms)) << "more threads than the limit";
  EXPECT_EQ(pool.threadCount(), 3u);
  gate.open();
  EXPECT_TRUE(gate.waitFinished(5));
  EXPECT_EQ(pool.threadCount(), 3u);
}

TEST(CallPool, RefusesJobsBeyondTheWaitingLimit) {
  Gate gate;
  CallPool pool(2, 1);
  // Two run, one waits; whether the threads have picked theirs up yet does
  // not matter.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.submit(gate.job())) << i;
  std::atomic<bool> refusedRan{false};
  EXPECT_FALSE(pool.submit([&] { refusedRan = true; }));
  gate.open();
  EXPECT_TRUE(gate.waitFinished(3));
  EXPECT_FALSE(refusedRan.load());
  // Room again once they are done.
  std::promise<void> ran;
  EXPECT_TRUE(pool.submit([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(CallPool, ReusesIdleThreads) {
  CallPool pool(8);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.submit([&] { ++done; }));
    // Each job ends, and its thread waits again, before the next arrives: one
    // thread serves them all.
    for (int spin = 0; spin < 5000 && (done.load() <= i || pool.idleThreads() < 1); ++spin) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(done.load(), 20);
  EXPECT_EQ(pool.threadCount(), 1u);
}

TEST(CallPool, ShutdownWaitsForRunningDropsQueuedAndRefusesNew) {
  Gate gate;
  std::atomic<bool> queuedRan{false};
  auto pool = std::make_unique<CallPool>(1);
  ASSERT_TRUE(pool->submit(gate.job()));
  ASSERT_TRUE(gate.waitStarted(1));
  ASSERT_TRUE(pool->submit([&] { queuedRan = true; }));

  std::atomic<bool> shutDown{false};
  std::thread closer([&] {
    pool->shutdown();
    shutDown = true;
  });
  // Refused from the moment shutdown begins (jobs accepted before that are
  // queued behind the blocked one and dropped with it).
  while (pool->submit([&] { queuedRan = true; })) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(shutDown.load()) << "shutdown returned while a call was still running";
  gate.open();
  closer.join();
  EXPECT_TRUE(shutDown.load());
  EXPECT_FALSE(queuedRan.load());
  pool.reset();  // a second shutdown, from the destructor, is harmless
}

TEST(CallPool, CloseDropsWaitingJobsWithoutWaitingForRunningOnes) {
  Gate gate;
  std::atomic<bool> queuedRan{false};
  CallPool pool(1);
  ASSERT_TRUE(pool.submit(gate.job()));
  ASSERT_TRUE(gate.waitStarted(1));
  ASSERT_TRUE(pool.submit([&] { queuedRan = true; }));
  pool.close();  // returns while the job still blocks
  EXPECT_FALSE(pool.submit([&] { queuedRan = true; }));
  gate.open();
  pool.shutdown();
  EXPECT_TRUE(gate.waitFinished(1));
  EXPECT_FALSE(queuedRan.load());
}

}  // namespace
}  // namespace ostrel
