// Interfaces and default routes through GetAdaptersAddresses and
// GetIpForwardTable2 are not built yet: every query answers with an error or
// nothing, which the network service reports as it reports a machine without
// a usable interface.
#include "platform/network.h"

#include "platform/windows/not_yet.h"

namespace ostrel::platform {

namespace {

class WindowsNetworkInfo final : public NetworkInfo {
 public:
  Result<std::vector<OsInterface>> interfaces() override { return windows::notOnWindowsYet("listing interfaces"); }
  std::vector<DefaultRoute> defaultRoutes(const Context&) override { return {}; }
  std::string defaultSourceIPv4(const Context&) override { return {}; }
};

}  // namespace

NetworkInfo& systemNetworkInfo() {
  static WindowsNetworkInfo info;
  return info;
}

}  // namespace ostrel::platform
