#pragma once
// Default routes as the operating system reports them, read by pure functions
// so that every platform's reader is tested everywhere.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

// One default route (destination and mask zero) in table order.
struct DefaultRoute {
  std::string interfaceAddress;  // Windows: the interface column; Linux: filled from the interface name
  std::string interfaceName;     // Linux only
  std::string gateway;
  int64_t metric = 0;
};

struct DefaultRouteRecord {
  std::string gateway;
  int64_t metric = 0;
};

// interface address text → its best default route.
using RouteMap = std::map<std::string, DefaultRouteRecord>;

// The lines of `route print -4` (Windows): fields split at runs of white space;
// lines with fewer than five fields (the persistent-routes section) are not
// routes; a metric that is not a number counts as the largest.
std::vector<DefaultRoute> parseRoutePrint(std::string_view text);

// /proc/net/route (Linux): hexadecimal fields in host byte order. Only routes
// that are up count. `interfaceAddress` is left empty: the caller knows the
// interface's addresses.
std::vector<DefaultRoute> parseProcNetRoute(std::string_view text);

// Keeps per interface address the route with the lowest metric; on equal
// metrics the earlier route wins. Routes whose interface address is not an IP
// address are skipped.
RouteMap buildRouteMap(const std::vector<DefaultRoute>& routes);

}  // namespace ostrel::platform
