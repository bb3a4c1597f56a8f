// Prints this machine's interface list as discovery sees it, one entry per
// line: ID, IPv4, mask, gateway, default mark. Run by the network namespace
// test inside a namespace it built.
#include <cstdio>

#include "service/network_interfaces.h"

int main() {
  using namespace ostrel;
  auto list = service::discoverNetworkInterfaces(Context::background(), platform::systemNetworkInfo());
  if (!list) {
    std::fprintf(stderr, "%s\n", list.error().message().c_str());
    return 1;
  }
  for (const auto& e : *list) {
    std::printf("%s %s %s %s %s %s\n", e.ID.c_str(), e.Name.c_str(), e.IPv4.c_str(),
                e.SubnetMask.empty() ? "-" : e.SubnetMask.c_str(), e.Gateway.empty() ? "-" : e.Gateway.c_str(),
                e.IsDefault ? "default" : "-");
  }
  return 0;
}
