#pragma once
// The forwarding domain: what a forward is made from, the record of an open
// forward, batch results, and the small interfaces the forwarding service is
// given.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::domain::forwarding {

struct Source {
  std::string Session;
  std::string ExitIP;
  std::string Country;
  std::string State;
  std::string City;
};

struct Record {
  std::string Session;
  std::string LocalIP;
  int64_t LocalPort = 0;
  std::string ExitIP;
  std::string Country;
  std::string State;
  std::string City;
  bool Listening = false;
  bool UpstreamOK = false;
  bool InUse = false;         // at least one client connection is open
  int64_t LatencyMS = 0;      // measured TCP connect time to the gateway; 0 when unreachable
  std::chrono::system_clock::time_point CreatedAt;
  // Live figures of the forward's port.
  int64_t OpenConnections = 0;
  int64_t ConnectionsServed = 0;
  uint64_t BytesSent = 0;      // clients → targets
  uint64_t BytesReceived = 0;  // targets → clients
};

struct BatchFailure {
  int64_t Port = 0;  // 0 when no port had been assigned
  std::string Reason;
};

struct BatchResult {
  std::vector<Record> Success;
  std::vector<BatchFailure> Failed;
};

struct PortRange {
  int64_t Start = 0;
  int64_t End = 0;  // inclusive
};

extern const Error ErrInvalidForwardSource;  // "invalid forward source"
extern const Error ErrPortOutOfRange;        // "requested port is outside configured range"
extern const Error ErrPortOccupied;          // "requested port is occupied"
extern const Error ErrPortUnavailable;       // "requested port is unavailable"
extern const Error ErrForwardNotFound;       // "forward record not found"
extern const Error ErrSessionAlreadyBound;   // "session is already bound to a local port"

class PortScanner {
 public:
  virtual ~PortScanner() = default;
  // Ports of start..end this program could bind on host now, ascending.
  virtual Result<std::vector<int64_t>> ScanAvailable(const Context& ctx, std::string_view host, int64_t start,
                                                     int64_t end) = 0;
};

struct ProbeResult {
  bool Reachable = false;
  int64_t LatencyMS = 0;  // the TCP connect time; 0 when not reachable
};

class UpstreamProbe {
 public:
  virtual ~UpstreamProbe() = default;
  virtual ProbeResult Probe(const Context& ctx) = 0;
};

struct ExtractResult {
  std::vector<std::string> Extracted;
  std::vector<std::string> Failed;
};

class SessionExtractor {
 public:
  virtual ~SessionExtractor() = default;
  virtual Result<ExtractResult> ExtractSessions(const Context& ctx, std::string_view accessToken,
                                                const std::vector<std::string>& sessions) = 0;
};

}  // namespace ostrel::domain::forwarding
