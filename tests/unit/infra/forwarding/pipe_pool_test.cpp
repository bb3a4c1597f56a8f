// Pipes grown for bulk data stay within the process's budget and come back at
// the default size: the pages of a pipe count against a quota that every
// program of the user shares.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

#include "infra/forwarding/pipe_pool.h"

namespace ostrel::infra::forwarding {
namespace {

int pipeSize(const PipePool::Pipe& p) { return ::fcntl(p.w, F_GETPIPE_SZ); }

TEST(PipePool, GrowsOnlyWithinItsBudgetAndShrinksOnReturn) {
  PipePool pool(/*keepIdle=*/8, /*grownBudget=*/2);
  std::vector<PipePool::Pipe> pipes;
  for (int i = 0; i < 3; ++i) pipes.push_back(pool.acquire());
  const int defaultSize = pipeSize(pipes[0]);
  ASSERT_GT(defaultSize, 0);
  EXPECT_LT(defaultSize, PipePool::kGrownSize) << "pipes start small";

  EXPECT_TRUE(pool.grow(pipes[0]));
  EXPECT_TRUE(pool.grow(pipes[1]));
  EXPECT_FALSE(pool.grow(pipes[2])) << "over the budget";
  EXPECT_EQ(pipeSize(pipes[0]), PipePool::kGrownSize);
  EXPECT_EQ(pipeSize(pipes[2]), defaultSize);
  EXPECT_EQ(pool.grownCount(), 2u);

  // Back in the pool: shrunk, and its share of the budget free again.
  pool.release(pipes[0]);
  EXPECT_EQ(pool.grownCount(), 1u);
  auto again = pool.acquire();
  EXPECT_EQ(pipeSize(again), defaultSize);
  EXPECT_TRUE(pool.grow(pipes[2]));

  // A grown pipe still holding bytes cannot shrink: it is closed, never
  // handed out again grown.
  ASSERT_EQ(::write(pipes[1].w, "x", 1), 1);
  pool.release(pipes[1]);
  EXPECT_EQ(pool.grownCount(), 1u);
  pool.discard(pipes[2]);
  EXPECT_EQ(pool.grownCount(), 0u);
  pool.release(again);
}

}  // namespace
}  // namespace ostrel::infra::forwarding
