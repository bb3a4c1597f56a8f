#pragma once
// The machine's network interfaces, as the operating system reports them.
#include <cstdint>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "platform/route_table.h"

namespace ostrel::platform {

struct OsAddress {
  std::string ipv4;  // dotted; empty when the address is not IPv4
  std::string mask;  // dotted, or empty
  bool loopback = false;
};

struct OsInterface {
  uint32_t index = 0;
  std::string name;
  bool up = false;
  std::vector<OsAddress> addresses;  // addresses with a mask, in the system's order
};

// Reads the machine afresh on every call; no state, safe from any thread.
class NetworkInfo {
 public:
  virtual ~NetworkInfo() = default;
  // The interfaces in the system's order.
  virtual Result<std::vector<OsInterface>> interfaces() = 0;
  // Default routes with their interface addresses filled in (possibly none).
  virtual std::vector<DefaultRoute> defaultRoutes(const Context& ctx) = 0;
  // The local IPv4 address the system would use to reach the outside, or
  // empty (a UDP "connect": no packet is sent).
  virtual std::string defaultSourceIPv4(const Context& ctx) = 0;
};

// This machine's.
NetworkInfo& systemNetworkInfo();

}  // namespace ostrel::platform
