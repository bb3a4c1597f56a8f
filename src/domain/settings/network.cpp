#include "domain/settings/network.h"

#include <arpa/inet.h>

#include "common/strings.h"

namespace ostrel::domain::settings {

NetworkInterface allInterfacesEntry() {
  return {"all", "all", "All Interfaces (0.0.0.0)", "0.0.0.0", "", "", false, false};
}

NetworkInterface loopbackEntry() {
  return {"loopback", "loopback", "Local Loopback (127.0.0.1)", "127.0.0.1", "255.0.0.0", "", false, false};
}

NetworkBinding bindingFromEntry(const NetworkInterface& entry, std::string_view mode) {
  return NetworkBinding{std::string(mode), entry.ID, entry.Name, entry.IPv4, entry.SubnetMask, entry.Gateway};
}

std::string NormalizeNetworkMode(std::string_view mode) {
  std::string m = lower(trimView(mode));
  if (m == kModeAll || m == kModeLoopback || m == kModeManual) return m;
  return std::string(kModeAuto);
}

std::string ResolveBindIP(const NetworkBinding& binding) {
  const std::string mode = NormalizeNetworkMode(binding.Mode);
  if (mode == kModeAll) return "0.0.0.0";
  if (mode == kModeLoopback) return "127.0.0.1";
  const std::string ip = trim(binding.IPv4);
  in_addr v4{};
  if (::inet_pton(AF_INET, ip.c_str(), &v4) == 1) return ip;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, ip.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
    char buf[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &v6.s6_addr[12], buf, sizeof buf)) return buf;
  }
  return "127.0.0.1";
}

}  // namespace ostrel::domain::settings
