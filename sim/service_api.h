#pragma once
// The proxy service's HTTP/JSON API: sign-in, sub-accounts, balance, pool
// query, options, region tree, extraction, my-IP list and its countries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "http_types.h"
#include "pool.h"
#include "route.h"
#include "sim_state.h"
#include "tokens.h"

namespace ostrel::sim {

struct ServiceAccount {
  std::string email;
  std::string password;
  std::string gatewayUser;      // the preferred sub-account (supper 1)
  std::string gatewayPassword;
  std::string backupUser;       // listed first, supper 0; the gateway does not take it
  std::string backupPassword;
  uint64_t seed = 1;
  double extractFailRate = 0;
};

class ServiceApi {
 public:
  ServiceApi(const Pool& pool, SimState& state, TokenIssuer& tokens, FaultTable& faults, ServiceAccount account);

  // nullopt when the path is none of the service's.
  std::optional<HttpReply> handle(const HttpRequest& req);

  // Whether a session is shown online in the my-IP list (fixed per seed).
  bool online(const std::string& session) const;
  // Whether extracting this session fails (fixed per seed and fail rate).
  bool extractionFails(const std::string& session) const;

 private:
  HttpReply login(const Route& r, const HttpRequest& req);
  HttpReply userSub(const Route& r, const HttpRequest& req);
  HttpReply balance(const Route& r, const HttpRequest& req);
  HttpReply poolQuery(const Route& r, const HttpRequest& req);
  HttpReply poolOptions(const Route& r, const HttpRequest& req);
  HttpReply regions(const Route& r, const HttpRequest& req);
  HttpReply extract(const Route& r, const HttpRequest& req);
  HttpReply myIpList(const Route& r, const HttpRequest& req);
  HttpReply myIpCountries(const Route& r, const HttpRequest& req);

  // The failure reply when the request lacks a valid bearer token.
  std::optional<HttpReply> checkToken(const Route& r, const HttpRequest& req) const;

  const Pool& pool_;
  SimState& state_;
  TokenIssuer& tokens_;
  FaultTable& faults_;
  const ServiceAccount account_;
  std::vector<Route> routes_;
};

}  // namespace ostrel::sim
