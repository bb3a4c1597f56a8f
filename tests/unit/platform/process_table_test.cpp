#include "platform/process_table.h"

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

TEST(ProcessTree, FollowsParentLinksButNotToOlderHoldersOfAReusedId) {
  // 10 (created at 100) started 11 and 12; 12 started 13. Process 20 was
  // started by an earlier process 10 that has ended; 21 by 20.
  const std::vector<ProcessEntry> table = {
      {20, 10, 50}, {21, 20, 60},  {11, 10, 110}, {12, 10, 120},
      {13, 12, 130}, {14, 99, 140}, {12, 10, 120},  // listed twice
  };
  EXPECT_EQ(processTree(10, 100, table), (std::vector<pid_t>{10, 11, 12, 13}));
  EXPECT_EQ(processTree(12, 120, table), (std::vector<pid_t>{12, 13}));
  EXPECT_EQ(processTree(77, 1, table), (std::vector<pid_t>{77}));
  // Created in the same tick as the parent still counts.
  EXPECT_EQ(processTree(5, 7, {{6, 5, 7}}), (std::vector<pid_t>{5, 6}));
  // IDs reused in a circle end.
  EXPECT_EQ(processTree(1, 0, {{2, 1, 0}, {1, 2, 0}}), (std::vector<pid_t>{1, 2}));
}

}  // namespace
}  // namespace ostrel::platform
