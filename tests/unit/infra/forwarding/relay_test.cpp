// The relay between two sockets, on the pump this executable links: every
// byte arrives once and in order while readers lag, an ended direction leaves
// the other one open, and the counters count what was delivered.
#include "infra/forwarding/relay.h"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <optional>

#include "relay_fixture.h"

namespace ostrel::infra::forwarding {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::Received;
using testing::RelayTunnel;

TEST(RelayTest, EveryByteArrivesOnceInOrderWhileReadersLag) {
  struct Case {
    const char* name;
    uint64_t up;           // client → target
    uint64_t down;         // target → client
    bool answerAfterEnd;   // the target answers only once the client's stream has ended
  };
  const Case cases[] = {
      {"both ways at once", 3 << 20, 3 << 20, false},
      {"an answer after the request's end", 1000, 3 << 20, true},
      {"nothing up", 0, 1 << 20, true},
      {"one byte each way", 1, 1, true},
  };
  IoPool pool(1);
  for (const auto& c : cases) {
    RelayTunnel t(pool);
    auto relayed = t.startRelay();
    Received atTarget;
    Received atClient;
    asio::co_spawn(t.test, testing::sendPattern(t.client, c.up, 1), asio::detached);
    asio::co_spawn(t.test, testing::receivePattern(t.client, 2, /*slow=*/true, atClient), asio::detached);
    asio::co_spawn(
        t.test,
        [&]() -> asio::awaitable<void> {
          if (!c.answerAfterEnd) asio::co_spawn(t.test, testing::sendPattern(t.target, c.down, 2), asio::detached);
          co_await testing::receivePattern(t.target, 1, /*slow=*/true, atTarget);
          if (c.answerAfterEnd) co_await testing::sendPattern(t.target, c.down, 2);
        },
        asio::detached);
    // Bounds a hang only: a correct relay is done long before.
    t.test.run_for(60s);

    EXPECT_EQ(atTarget.bytes, c.up) << c.name;
    EXPECT_TRUE(atTarget.intact && atTarget.ended) << c.name;
    EXPECT_EQ(atClient.bytes, c.down) << c.name;
    EXPECT_TRUE(atClient.intact && atClient.ended) << c.name;
    ASSERT_EQ(relayed.wait_for(10s), std::future_status::ready) << c.name << ": relay() did not return";
    EXPECT_EQ(t.counters.up.load(), c.up) << c.name;
    EXPECT_EQ(t.counters.down.load(), c.down) << c.name;
  }
}

// A stream broken on one side must reach the other side broken: a download
// cut by a reset must not look complete.
TEST(RelayTest, AResetIsPassedOnAsAReset) {
  IoPool pool(1);
  for (const bool targetResets : {true, false}) {
    const char* name = targetResets ? "the target resets" : "the client resets";
    RelayTunnel t(pool);
    auto relayed = t.startRelay();
    asio::ip::tcp::socket& breaking = targetResets ? t.target : t.client;
    asio::ip::tcp::socket& other = targetResets ? t.client : t.target;
    // Mid-stream: a byte from the breaking side, then one back. The pump's
    // one thread has finished with the first before it reads the second, so
    // the direction that meets the reset is waiting for it (wine loses a reset
    // that comes before the wait).
    char byte = 'x';
    for (auto* from : {&breaking, &other}) {
      asio::write(*from, asio::buffer(&byte, 1));
      asio::read(from == &breaking ? other : breaking, asio::buffer(&byte, 1));
    }
    std::optional<boost::system::error_code> seen;
    other.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code ec, size_t) { seen = ec; });
    breaking.set_option(asio::socket_base::linger(true, 0));
    breaking.close();
    ASSERT_TRUE(t.runUntil([&] { return seen.has_value(); })) << name;
    EXPECT_EQ(*seen, asio::error::connection_reset) << name << ": " << seen->message();
    EXPECT_EQ(relayed.wait_for(10s), std::future_status::ready) << name;
  }
}

// Once the client has finished, a target that never answers nor ends must not
// hold the tunnel for ever.
TEST(RelayTest, AHalfOpenTunnelEndsWhenIdle) {
  IoPool pool(1);
  RelayTunnel t(pool);
  RelayLimits limits;
  limits.halfOpenIdle = 50ms;
  auto relayed = t.startRelay(limits);
  t.client.shutdown(asio::ip::tcp::socket::shutdown_send);
  std::optional<boost::system::error_code> seen;
  char byte;
  t.client.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code ec, size_t) { seen = ec; });
  ASSERT_TRUE(t.runUntil([&] { return seen.has_value(); }));
  EXPECT_EQ(*seen, asio::error::eof) << seen->message();
  EXPECT_EQ(relayed.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace ostrel::infra::forwarding
