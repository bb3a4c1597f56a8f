// A port is free exactly when a forward could listen on it at that moment.
#include "infra/forwarding/port_scanner.h"

#include <gtest/gtest.h>

#include "infra/forwarding/listener.h"
#include "support/tcp_client.h"

namespace ostrel::infra::forwarding {
namespace {

using namespace std::chrono_literals;

TEST(PortScannerTest, AgreesWithWhereAForwardCanListen) {
  IoPool pool(1);
  UpstreamSOCKS5Dialer dialer("127.0.0.1:1", 8s, nullptr, "", "");
  ListenerFactory factory(pool, dialer);
  PortScanner scanner;
  auto free = [&](uint16_t port) {
    auto r = scanner.ScanAvailable(Context::background(), "127.0.0.1", port, port);
    EXPECT_TRUE(r) << r.error().message();
    return r && r->size() == 1;
  };

  auto forward = factory.StartRuntime("127.0.0.1", 0, "s");
  ASSERT_TRUE(forward) << forward.error().message();
  const uint16_t port = (*forward)->localEndpoint().port();
  EXPECT_FALSE(free(port)) << "a forward listens there";

  // The forward hangs up first on a client it cannot serve, so its end of the
  // connection stays in TIME_WAIT on the port after the forward has closed.
  {
    testing::TcpClient c("127.0.0.1", port);
    c.send(std::string("\x16\x03\x01\x00\x05\r\n\r\n", 9));
    EXPECT_TRUE(c.closedByPeer());
  }
  EXPECT_TRUE((*forward)->Close());
  forward->reset();
  EXPECT_TRUE(free(port)) << "only a TIME_WAIT connection is left";
  auto again = factory.StartRuntime("127.0.0.1", port, "s");
  EXPECT_TRUE(again) << again.error().message();
}

}  // namespace
}  // namespace ostrel::infra::forwarding
