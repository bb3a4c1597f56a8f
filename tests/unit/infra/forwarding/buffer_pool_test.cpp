// The portable pump borrows a buffer only while bytes are in flight: an idle
// tunnel must cost about what it costs with splice, its two sockets.
#include "infra/forwarding/buffer_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>

#include <vector>

#include "relay_fixture.h"

namespace ostrel::infra::forwarding {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::Received;
using testing::RelayTunnel;

// Large buffers for bulk data stay within the process's budget, whichever
// way they come back.
TEST(BufferPoolTest, GrowsOnlyWithinItsBudget) {
  BufferPool pool(/*keepIdle=*/8, /*grownBudget=*/2);
  std::vector<BufferPool::Buffer> b;
  for (int i = 0; i < 3; ++i) b.push_back(pool.acquire());
  EXPECT_EQ(b[0].size, BufferPool::kSize) << "buffers start small";

  EXPECT_TRUE(pool.grow(b[0]));
  EXPECT_TRUE(pool.grow(b[1]));
  EXPECT_FALSE(pool.grow(b[2])) << "over the budget";
  EXPECT_EQ(b[0].size, BufferPool::kGrownSize);
  EXPECT_EQ(b[2].size, BufferPool::kSize);
  EXPECT_EQ(pool.grownCount(), 2u);

  pool.shrink(b[0]);
  EXPECT_EQ(b[0].size, BufferPool::kSize);
  pool.release(std::move(b[1]));
  EXPECT_EQ(pool.grownCount(), 0u);
  EXPECT_TRUE(pool.grow(b[2]));
  EXPECT_EQ(pool.lent(), 2u);
  pool.release(std::move(b[0]));
  pool.release(std::move(b[2]));
  EXPECT_EQ(pool.lent(), 0u);
  EXPECT_EQ(pool.grownCount(), 0u);
}

TEST(BufferPoolTest, ATunnelHoldsABufferOnlyWhileBytesAreInFlight) {
  IoPool pool(1);
  const BufferPool& buffers = BufferPool::shared();
  RelayTunnel t(pool);
  auto relayed = t.startRelay();

  // The target sends more than the sockets hold while the client reads
  // nothing: the rest waits in the pump. The silent direction holds nothing.
  constexpr uint64_t kBytes = 1 << 20;
  std::vector<uint8_t> body(kBytes);
  for (uint64_t i = 0; i < kBytes; ++i) body[i] = testing::patternByte(i, 3);
  asio::async_write(t.target, asio::buffer(body), asio::detached);
  t.runUntil([&] { return buffers.lent() != 0; });
  EXPECT_EQ(buffers.lent(), 1u) << "one direction has bytes in flight";

  // The client reads it all; the stream goes on, idle.
  Received atClient;
  asio::co_spawn(t.test, testing::receivePattern(t.client, 3, /*slow=*/false, atClient), asio::detached);
  ASSERT_TRUE(t.runUntil([&] { return atClient.bytes >= kBytes; })) << atClient.bytes;
  EXPECT_TRUE(atClient.intact);
  t.runUntil([&] { return buffers.lent() == 0; });
  EXPECT_EQ(buffers.lent(), 0u) << "an idle tunnel holds a buffer";

  t.client.close();
  t.target.close();
  t.runUntil([&] { return relayed.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(relayed.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace ostrel::infra::forwarding
