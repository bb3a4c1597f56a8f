// The machine's interfaces and default routes as Windows reports them (under
// wine: the Linux host's, read through the same calls).
#include <gtest/gtest.h>

#include <set>

#include "common/context.h"
#include "platform/network.h"

namespace ostrel::platform {
namespace {

TEST(WindowsNetwork, InterfacesRoutesAndSourceAgree) {
  auto& net = systemNetworkInfo();
  auto ifs = net.interfaces();
  ASSERT_TRUE(ifs) << ifs.error().message();
  std::set<std::string> addresses;
  bool loopback = false;
  for (const auto& i : *ifs) {
    EXPECT_FALSE(i.name.empty()) << "interface " << i.index << " has no name";
    for (const auto& a : i.addresses) {
      addresses.insert(a.ipv4);
      if (a.ipv4 == "127.0.0.1") {
        loopback = true;
        EXPECT_TRUE(a.loopback);
        EXPECT_EQ(a.mask, "255.0.0.0");
        EXPECT_TRUE(i.up);
      }
    }
  }
  EXPECT_TRUE(loopback) << "no interface holds 127.0.0.1";

  const auto routes = net.defaultRoutes(Context::background());
  std::set<std::string> routed;
  for (const auto& r : routes) {
    EXPECT_TRUE(addresses.contains(r.interfaceAddress)) << r.interfaceAddress;
    EXPECT_FALSE(r.gateway.empty());
    EXPECT_GE(r.metric, 0);
    routed.insert(r.interfaceAddress);
  }
  // A machine that reaches outside does so by a default route, from the
  // address of that route's interface.
  const std::string source = net.defaultSourceIPv4(Context::background());
  if (!source.empty()) EXPECT_TRUE(routed.contains(source)) << source << " has no default route";
  auto cancelled = Context::withCancel(Context::background());
  cancelled.cancel();
  EXPECT_EQ(net.defaultSourceIPv4(cancelled), "");
}

}  // namespace
}  // namespace ostrel::platform
