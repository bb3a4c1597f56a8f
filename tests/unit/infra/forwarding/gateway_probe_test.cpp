// The gateway probe keeps to its deadline whatever the resolver and the
// gateway do; tiny deadlines stand in for the real 2 s.
#include "infra/forwarding/gateway_probe.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <condition_variable>
#include <future>
#include <mutex>

#include "support/scripted_gateway.h"

namespace ostrel::infra::forwarding {
namespace {

using namespace std::chrono_literals;

ResolvedAddress loopback(uint16_t port) { return {boost::asio::ip::address_v4::loopback(), port}; }

// A resolver that answers only when released, like a name server that never
// replies. Released at the latest when the test ends, so no lookup outlives it.
class SilentResolver {
 public:
  ~SilentResolver() { release(); }
  Resolver resolver() {
    return [this](const std::string&, const std::string&) -> Result<std::vector<ResolvedAddress>> {
      std::unique_lock lock(mu_);
      ++calls_;
      ++inside_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
      --inside_;
      cv_.notify_all();
      return Error("released");
    };
  }
  void waitForCall() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void release() {
    std::unique_lock lock(mu_);
    released_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return inside_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  int inside_ = 0;
  bool released_ = false;
};

// Connect() on a thread, so that a probe that waits for the resolver fails
// the test instead of hanging it. The 10 s only guard against a hang.
Result<std::chrono::milliseconds> connectOnce(GatewayProbe& probe, const Context& ctx, SilentResolver* dns = nullptr) {
  auto f = std::async(std::launch::async, [&] { return probe.Connect(ctx); });
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the probe waited for the resolver past its deadline";
    if (dns != nullptr) dns->release();
  }
  return f.get();
}

TEST(GatewayProbeDeadline, ASilentResolverEndsTheProbeAtTheDeadline) {
  SilentResolver dns;
  GatewayProbe probe("gateway.example:35001", 20ms, dns.resolver());
  for (int round = 0; round < 2; ++round) {
    auto r = connectOnce(probe, Context::background(), &dns);
    ASSERT_FALSE(r);
    EXPECT_TRUE(is(r.error(), ErrContextDeadlineExceeded)) << r.error().message();
    EXPECT_EQ(r.error().message(), "resolve gateway: context deadline exceeded");
  }
  // The second probe waited for the lookup still running instead of starting
  // another: unanswered lookups do not pile up.
  EXPECT_EQ(dns.calls(), 1);
  EXPECT_FALSE(probe.Probe(Context::background()).Reachable);

  // The caller's deadline counts when it is the earlier one.
  GatewayProbe patient("gateway.example:35001", 1h, dns.resolver());
  auto r = connectOnce(patient, Context::withTimeout(Context::background(), 20ms), &dns);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrContextDeadlineExceeded)) << r.error().message();
}

TEST(GatewayProbeDeadline, CancellingTheCallerEndsTheWaitForTheResolver) {
  SilentResolver dns;
  GatewayProbe probe("gateway.example:35001", 1h, dns.resolver());
  auto ctx = Context::withCancel(Context::background());
  auto f = std::async(std::launch::async, [&] { return probe.Connect(ctx); });
  dns.waitForCall();
  ctx.cancel();
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the probe waited for the resolver after the cancel";
    dns.release();
  }
  auto r = f.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrContextCanceled)) << r.error().message();
}

TEST(GatewayProbeDeadline, AConnectThatHangsEndsAtTheDeadline) {
  // A listener whose one-place queue is taken drops further handshakes, so a
  // connect to it neither succeeds nor fails.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor listener(io, loopback(0).protocol());
  listener.bind(loopback(0));
  listener.listen(0);
  const uint16_t port = listener.local_endpoint().port();
  boost::asio::ip::tcp::socket filler(io);
  filler.connect(loopback(port));

  // The limit also covers the lookup, which runs on a thread of its own: long
  // enough that a loaded machine starts that thread well within it (20 ms
  // did not always), so the connect is what reaches it.
  GatewayProbe probe("gateway.example:" + std::to_string(port), 300ms,
                     [&](const std::string&, const std::string&) -> Result<std::vector<ResolvedAddress>> {
                       return std::vector<ResolvedAddress>{loopback(port)};
                     });
  auto r = connectOnce(probe, Context::background());
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrContextDeadlineExceeded)) << r.error().message();
  EXPECT_EQ(r.error().message(), "connect gateway: connect: context deadline exceeded");
}

TEST(GatewayProbeDeadline, ResolvedAddressesAndResolverErrors) {
  testing::ScriptedGateway gw({});
  const uint16_t port = gw.port();
  GatewayProbe up("gateway.example:35001", 2s,
                  [&](const std::string& host, const std::string& service) -> Result<std::vector<ResolvedAddress>> {
                    EXPECT_EQ(host, "gateway.example");
                    EXPECT_EQ(service, "35001");
                    return std::vector<ResolvedAddress>{loopback(port)};
                  });
  auto reached = up.Probe(Context::background());
  EXPECT_TRUE(reached.Reachable);
  EXPECT_GE(reached.LatencyMS, 0);

  GatewayProbe unknown("nowhere.example:35001", 2s,
                       [](const std::string&, const std::string&) -> Result<std::vector<ResolvedAddress>> {
                         return Error("Name or service not known");
                       });
  auto r = unknown.Connect(Context::background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "resolve gateway: Name or service not known");
  EXPECT_FALSE(unknown.Probe(Context::background()).Reachable);
}

}  // namespace
}  // namespace ostrel::infra::forwarding
