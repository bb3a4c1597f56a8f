#pragma once
// The user's settings: the range of local ports forwards may use and the
// network binding that decides the address they listen on.
#include <cstdint>
#include <string>

namespace ostrel::domain::settings {

struct NetworkBinding {
  std::string Mode;           // "auto", "loopback", "all" or "manual"
  std::string InterfaceID;    // "all", "loopback" or "if:<index>"
  std::string InterfaceName;  // display name of that entry
  std::string IPv4;           // the address local ports listen on
  std::string SubnetMask;     // dotted, or empty
  std::string Gateway;        // as the route table prints it, or empty
};

struct AppSettings {
  int64_t StartPort = 0;  // first local port forwards may use
  int64_t PortCount = 0;  // the last port is StartPort + PortCount - 1
  NetworkBinding Network;
};

// Used while nothing is stored.
inline constexpr int64_t kDefaultStartPort = 10000;
inline constexpr int64_t kDefaultPortCount = 1000;
inline constexpr const char* kDefaultNetworkMode = "auto";

inline constexpr int64_t kMaxPort = 65535;

// Whether `count` ports from `start` (both at least 1) run past kMaxPort. The
// sum is never formed: a count near the 64-bit limit would wrap it into a
// small number.
constexpr bool RangePassesMaxPort(int64_t start, int64_t count) { return count - 1 > kMaxPort - start; }

}  // namespace ostrel::domain::settings
