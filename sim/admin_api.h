#pragma once
// Admin endpoints under "/__sim/", answered only to loopback peers on the API
// listener: faults, balance, held sessions, gateway mode and counts, release
// and geolocation settings, the clock (moved on for expiry tests), reset.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "faults.h"
#include "gateway.h"
#include "geo_api.h"
#include "http_types.h"
#include "release_api.h"
#include "route.h"
#include "sim_state.h"

namespace ostrel::sim {

inline constexpr std::string_view kAdminPrefix = "/__sim/";

struct AdminTargets {
  SimState& state;
  FaultTable& faults;
  Gateway& gateway;
  ReleaseApi& release;
  GeoApi& geo;
  std::set<std::string> endpoints;  // names a fault may be set for
  std::function<void()> reset;      // back to the state at start
};

class AdminApi {
 public:
  explicit AdminApi(AdminTargets t) : t_(std::move(t)) {}

  // nullopt when the path is not under "/__sim/".
  std::optional<HttpReply> handle(const HttpRequest& req);

 private:
  HttpReply faults(const HttpRequest& req, std::string_view name);
  HttpReply balance(const HttpRequest& req);
  HttpReply gateway(const HttpRequest& req);
  HttpReply sessions(const HttpRequest& req);
  HttpReply clock(const HttpRequest& req);
  HttpReply release(const HttpRequest& req);
  HttpReply geo(const HttpRequest& req);
  Json stateJson() const;

  AdminTargets t_;
};

// Applies the members of `j` to `s` (app, platform, arch, version, force, url,
// sha256, body, body_file, no_content_length, slow_ms, chunk_size; url and
// sha256 null go back to the defaults).
Result<void> applyReleaseJson(const Json& j, ReleaseSettings& s);

}  // namespace ostrel::sim
