#pragma once
// Tells whether the upstream gateway accepts TCP connections, and how long
// the connect took.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "domain/forwarding/forwarding.h"

namespace ostrel::infra::forwarding {

// One address a host name stands for.
using ResolvedAddress = boost::asio::ip::tcp::endpoint;

// Looks up host and port for TCP. May block for as long as the system's
// resolver takes (several seconds when a name server does not answer).
using Resolver = std::function<Result<std::vector<ResolvedAddress>>(const std::string& host, const std::string& port)>;
Result<std::vector<ResolvedAddress>> systemResolve(const std::string& host, const std::string& port);

class GatewayProbe final : public domain::forwarding::UpstreamProbe {
 public:
  // `timeout` covers the name lookup and the connect together.
  explicit GatewayProbe(std::string address, std::chrono::milliseconds timeout = std::chrono::seconds(2),
                        Resolver resolve = systemResolve);
  domain::forwarding::ProbeResult Probe(const Context& ctx) override;

  // The connect time, or why there was none; ErrContextDeadlineExceeded when
  // the timeout or the context's deadline came first, whether the lookup or
  // the connect was still going. Returns at the deadline even when the
  // resolver has not answered: the lookup goes on in the background, and
  // later probes wait for that one instead of starting another.
  Result<std::chrono::milliseconds> Connect(const Context& ctx);

 private:
  struct Lookup;
  Result<std::vector<ResolvedAddress>> resolve(const Context& ctx, std::chrono::steady_clock::time_point deadline,
                                               const std::string& host, const std::string& port);

  std::string address_;
  std::chrono::milliseconds timeout_;
  Resolver resolve_;
  std::mutex mu_;
  std::shared_ptr<Lookup> lookup_;  // the latest lookup, maybe still running
};

}  // namespace ostrel::infra::forwarding
