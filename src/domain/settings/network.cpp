/*
 * Turns a chosen interface entry into a stored binding, and a stored binding into a listen
 * address. Both the mode and the address are treated as free text: an unknown mode falls back to
 * auto, an unusable address to loopback.
 */
#include "domain/settings/network.h"

#include <boost/asio/ip/address.hpp>

#include "common/strings.h"

namespace ostrel::domain::settings {

// Filled by position, so the values must follow the member order of NetworkInterface.
NetworkInterface allInterfacesEntry() {
  return {"all", "all", "All Interfaces (0.0.0.0)", "0.0.0.0", "", "", false, false};
}

NetworkInterface loopbackEntry() {
  return {"loopback", "loopback", "Local Loopback (127.0.0.1)", "127.0.0.1", "255.0.0.0", "", false, false};
}

NetworkBinding bindingFromEntry(const NetworkInterface& entry, std::string_view mode) {
  return NetworkBinding{std::string(mode), entry.ID, entry.Name, entry.IPv4, entry.SubnetMask, entry.Gateway};
}

// " Manual " gives "manual"; an empty or unknown mode gives "auto".
std::string NormalizeNetworkMode(std::string_view mode) {
  std::string m = lower(trimView(mode));
  if (m == kModeAll || m == kModeLoopback || m == kModeManual) return m;
  return std::string(kModeAuto);
}

// The two fixed modes ignore the stored IPv4; auto and manual both go by it.
std::string ResolveBindIP(const NetworkBinding& binding) {
  const std::string mode = NormalizeNetworkMode(binding.Mode);
  if (mode == kModeAll) return "0.0.0.0";
  if (mode == kModeLoopback) return "127.0.0.1";
  const std::string ip = trim(binding.IPv4);
  namespace ip4 = boost::asio::ip;
  // With an error code the parsers report bad text here instead of throwing.
  boost::system::error_code ec;
  (void)ip4::make_address_v4(ip, ec);
  if (!ec) return ip;
  // A zone ("%eth0") makes no IPv4 address.
  if (ip.find('%') == std::string::npos) {
    const ip4::address_v6 v6 = ip4::make_address_v6(ip, ec);
    if (!ec && v6.is_v4_mapped()) return ip4::make_address_v4(ip4::v4_mapped, v6).to_string();
  }
  return "127.0.0.1";
}

}  // namespace ostrel::domain::settings
