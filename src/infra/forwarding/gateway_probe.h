#pragma once
// Tells whether the upstream gateway accepts TCP connections, and how long
// the connect took.
#include <chrono>
#include <string>

#include "domain/forwarding/forwarding.h"

namespace ostrel::forwarding {

class GatewayProbe final : public domain::forwarding::UpstreamProbe {
 public:
  explicit GatewayProbe(std::string address, std::chrono::milliseconds timeout = std::chrono::seconds(2));
  domain::forwarding::ProbeResult Probe(const Context& ctx) override;

 private:
  std::string address_;
  std::chrono::milliseconds timeout_;
};

}  // namespace ostrel::forwarding
