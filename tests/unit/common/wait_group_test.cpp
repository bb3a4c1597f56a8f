#include "common/wait_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

TEST(WaitGroup, WaitReturnsOnlyAfterTheLastDone) {
  WaitGroup wg;
  wg.wait();  // nothing running: returns at once

  constexpr int kTasks = 4;
  wg.add(kTasks);
  std::atomic<int> finished{0};
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::vector<std::thread> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.emplace_back([&] {
      started.wait();
      ++finished;
      wg.done();
    });
  }
  auto waiter = std::async(std::launch::async, [&] {
    wg.wait();
    return finished.load();
  });
  EXPECT_EQ(wg.running(), static_cast<size_t>(kTasks));
  go.set_value();
  EXPECT_EQ(waiter.get(), kTasks);
  EXPECT_EQ(wg.running(), 0u);
  for (auto& t : tasks) t.join();
}

// The waiter may destroy the group as soon as wait() returns.
TEST(WaitGroup, WaiterMayDestroyTheGroupRightAway) {
  for (int round = 0; round < 200; ++round) {
    auto wg = std::make_unique<WaitGroup>();
    wg->add();
    std::thread task([g = wg.get()] { g->done(); });
    wg->wait();
    wg.reset();
    task.join();
  }
}

}  // namespace
}  // namespace ostrel
