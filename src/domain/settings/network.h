#pragma once
// Binding modes, the interface list shown to the user, and the rule that turns
// a binding into the address local ports listen on.
#include <string>
#include <string_view>

#include "domain/settings/app_settings.h"

namespace ostrel::domain::settings {

inline constexpr std::string_view kModeAuto = "auto";
inline constexpr std::string_view kModeLoopback = "loopback";
inline constexpr std::string_view kModeAll = "all";
inline constexpr std::string_view kModeManual = "manual";

// One entry of the interface list.
struct NetworkInterface {
  std::string ID;    // "all", "loopback" or "if:<index>"
  std::string Mode;  // "all"/"loopback" for the fixed entries, "manual" otherwise
  std::string Name;
  std::string IPv4;
  std::string SubnetMask;
  std::string Gateway;
  bool IsDefault = false;
  bool IsSelected = false;
};

// The two fixed entries, always last, in this order.
NetworkInterface allInterfacesEntry();
NetworkInterface loopbackEntry();

// The binding built from an entry; `mode` is the caller's, not the entry's.
NetworkBinding bindingFromEntry(const NetworkInterface& entry, std::string_view mode);

// Trimmed and lower-cased; anything but "all", "loopback" and "manual" is "auto".
std::string NormalizeNetworkMode(std::string_view mode);

// "0.0.0.0" for all, "127.0.0.1" for loopback, else the binding's IPv4 in
// dotted form, or "127.0.0.1" when it is no IPv4 address.
std::string ResolveBindIP(const NetworkBinding& binding);

}  // namespace ostrel::domain::settings
