// The one running instance per user: a second claim of the same name (as a
// second start of the program makes) reaches the first and gets nothing.
// Wine keeps one Windows session and one user, so two users of one machine
// (each with their own SID in the names) are not shown here.
#include "platform/windows/single_instance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ostrel::platform::windows {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::atomic<int>& n, int want) {
  for (int i = 0; i < 1000 && n.load() < want; ++i) std::this_thread::sleep_for(10ms);
  return n.load() == want;
}

TEST(SingleInstance, LaterStartsReachTheFirstAndTheNameIsFreedAfterIt) {
  const std::string name = "ostrel-test-instance-" + std::to_string(::GetCurrentProcessId());
  std::atomic<int> starts{0};
  {
    auto first = SingleInstance::claim(name, [&] { ++starts; });
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_NE(*first, nullptr);
    for (int i = 1; i <= 2; ++i) {
      auto later = SingleInstance::claim(name, [] { ADD_FAILURE() << "a later start listens"; });
      ASSERT_TRUE(later) << later.error().message();
      EXPECT_EQ(*later, nullptr);
      EXPECT_TRUE(eventually(starts, i)) << starts.load();
    }
    // Another name is another program.
    auto other = SingleInstance::claim(name + "-other", [] {});
    ASSERT_TRUE(other);
    EXPECT_NE(*other, nullptr);
  }
  // Given up with the first: the next start is the first again.
  auto again = SingleInstance::claim(name, [] {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_NE(*again, nullptr);
  EXPECT_EQ(starts.load(), 2);
}

}  // namespace
}  // namespace ostrel::platform::windows
