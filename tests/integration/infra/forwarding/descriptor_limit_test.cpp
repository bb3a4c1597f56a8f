// A local port under attack by clients that connect and say nothing, with the
// relay's descriptors made scarce (a small RLIMIT_NOFILE in its process)
// instead of opening tens of thousands of connections.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ostrel::testing {
namespace {

constexpr int kDescriptorLimit = 48;
constexpr int kSilentClients = 80;  // well over the limit

std::unique_ptr<ChildProcess> startRelay(uint16_t port, int handshakeMs) {
  return std::make_unique<ChildProcess>(std::vector<std::string>{
      "sh", "-c", "ulimit -n " + std::to_string(kDescriptorLimit) + " && exec \"$0\" \"$@\"", OSTREL_RELAY_PATH,
      "--listen", "127.0.0.1:" + std::to_string(port), "--session", "127.0.0.1:9", "--threads", "1",
      "--handshake-timeout", std::to_string(handshakeMs)});
}

bool greets(uint16_t port) {
  TcpClient c("127.0.0.1", port);
  c.send(std::string("\x05\x01\x00", 3));
  return c.recvN(2) == std::string("\x05\x00", 2);
}

TEST(DescriptorLimit, ConnectionsBeyondTheLimitAreClosedNotLeftWaiting) {
  const uint16_t port = freePort();
  auto relay = startRelay(port, /*handshakeMs=*/600000);
  ASSERT_TRUE(waitForPort(port));
  std::vector<std::unique_ptr<TcpClient>> silent;
  for (int i = 0; i < kSilentClients; ++i) silent.push_back(std::make_unique<TcpClient>("127.0.0.1", port));
  // The relay holds what its limit allows; it takes every later one off the
  // backlog and closes it, so the last client hears at once instead of
  // waiting for a descriptor that never frees.
  EXPECT_TRUE(silent.back()->closedByPeer());
  TcpClient late("127.0.0.1", port);
  EXPECT_TRUE(late.closedByPeer());
}

TEST(DescriptorLimit, TheHandshakeDeadlineFreesThePortForRealClients) {
  const uint16_t port = freePort();
  auto relay = startRelay(port, /*handshakeMs=*/200);
  ASSERT_TRUE(waitForPort(port));
  std::vector<std::unique_ptr<TcpClient>> silent;
  for (int i = 0; i < kSilentClients; ++i) silent.push_back(std::make_unique<TcpClient>("127.0.0.1", port));
  for (auto& c : silent) EXPECT_TRUE(c->closedByPeer());
  EXPECT_TRUE(greets(port));
}

}  // namespace
}  // namespace ostrel::testing
