// Discovery on real interfaces: a private network namespace with two veth
// interfaces and default routes of metrics 35 and 25.
#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"

namespace {

TEST(NetworkNamespace, DefaultMarkAndOrderOnRealInterfaces) {
  const std::string script =
      "set -e\n"
      "ip link set lo up\n"
      "ip link add wan-b type veth peer name wan-b-peer\n"
      "ip link add wan-a type veth peer name wan-a-peer\n"
      "ip addr add 10.10.2.2/24 dev wan-b\n"
      "ip addr add 10.10.1.2/24 dev wan-a\n"
      "for l in wan-a wan-a-peer wan-b wan-b-peer; do ip link set $l up; done\n"
      "ip route add default via 10.10.1.1 dev wan-a metric 35\n"
      "ip route add default via 10.10.2.1 dev wan-b metric 25\n"
      "exec \"$0\"\n";
  auto probe = ostrel::testing::run({"unshare", "--net", "sh", "-c", "true"});
  if (probe.status != 0) GTEST_SKIP() << "network namespaces cannot be created here: " << probe.out;

  auto r = ostrel::testing::run({"unshare", "--net", "sh", "-c", script, OSTREL_LIST_INTERFACES});
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) {
    // The index part of the ID depends on creation order; keep the rest.
    got.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "wan-b 10.10.2.2 255.255.255.0 10.10.2.1 default",
                     "wan-a 10.10.1.2 255.255.255.0 10.10.1.1 -",
                     "All Interfaces (0.0.0.0) 0.0.0.0 - - -",
                     "Local Loopback (127.0.0.1) 127.0.0.1 255.0.0.0 - -",
                 }))
      << r.out;
}

}  // namespace
