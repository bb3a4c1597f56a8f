#pragma once
// Every part of the sim, built from the options and wired together: the data,
// the account state, the endpoints, the gateway and the three listeners on
// one I/O pool.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "admin_api.h"
#include "faults.h"
#include "gateway.h"
#include "geo_api.h"
#include "http_server.h"
#include "infra/forwarding/io_pool.h"
#include "options.h"
#include "pool.h"
#include "release_api.h"
#include "service_api.h"
#include "sim_state.h"
#include "tokens.h"

namespace ostrel::sim {

struct ListenAddresses {
  boost::asio::ip::tcp::endpoint api;
  boost::asio::ip::tcp::endpoint gateway;
  boost::asio::ip::tcp::endpoint release;
};

class SimServer {
 public:
  // Generates the data and builds the parts; nothing listens yet.
  SimServer(const Options& opt, GatewayMode mode);
  // Stops the I/O threads and removes a temporary CA directory.
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Faults from flags, the TLS material and CA file, then the listeners.
  Result<void> start(const ListenAddresses& at);
  // The first line on standard output.
  nlohmann::ordered_json firstLine() const;

 private:
  Result<void> loadFaults();
  Result<void> prepareTls(const boost::asio::ip::tcp::endpoint& release);
  void resetAll();

  const Options opt_;
  const GatewayMode mode_;
  const std::set<std::string> endpoints_;
  const Pool pool_;
  SimState state_;
  TokenIssuer tokens_;
  FaultTable faults_;
  ServiceApi service_;
  GeoApi geo_;
  ReleaseApi release_;
  boost::asio::ssl::context tls_;
  std::string caFile_;
  std::string madeDir_;  // a temporary directory of ours, removed at the end
  infra::forwarding::IoPool io_;
  Gateway gateway_;
  AdminApi admin_;
  HttpServer apiServer_;
  HttpServer releaseServer_;
  std::string apiURL_;
  std::string gatewayAddress_;
  std::string releaseURL_;
};

}  // namespace ostrel::sim
