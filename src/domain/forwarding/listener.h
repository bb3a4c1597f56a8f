#pragma once
// The forwarding domain's view of a local proxy port.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel::domain::forwarding {

// One open local proxy port. Close stops accepting, ends every connection and
// returns once all of them have ended; it is idempotent and safe to call from
// any thread that is not one of the engine's I/O threads.
// Live figures of one port.
struct ListenerStats {
  size_t openConnections = 0;
  uint64_t connectionsServed = 0;
  uint64_t bytesUp = 0;    // clients → targets
  uint64_t bytesDown = 0;  // targets → clients
};

class Listener {
 public:
  virtual ~Listener() = default;
  virtual Result<void> Close() = 0;
  // Cheap; safe from any thread.
  virtual ListenerStats Stats() const { return {}; }
};

// Opens local proxy ports bound to a session.
class ListenerFactory {
 public:
  virtual ~ListenerFactory() = default;
  // Binds bindIP:port (IPv6 literals in brackets). A bind failure is returned
  // unchanged and nothing is left open; on success the port already accepts.
  virtual Result<std::unique_ptr<Listener>> Start(std::string_view bindIP, uint16_t port, std::string_view session) = 0;
};

}  // namespace ostrel::domain::forwarding
