/*
 * Serves geolocation replies from one settings value held in memory. The constructor turns each
 * entry of the path list into a GET route, and handle hands requests to those routes. The route
 * handlers read the settings when a request arrives, so set and reset affect later replies without
 * rebuilding the routes.
 */
#include "geo_api.h"

#include "geo_table.h"

namespace ostrel::sim {

const std::vector<std::pair<const char*, const char*>>& GeoApi::paths() {
  // The position in this list selects the reply shape: the first entry gets case 0, the second
  // case 1. Reordering the list would swap the bodies between paths.
  static const std::vector<std::pair<const char*, const char*>> kPaths = {
      {"geo.ipinfo", "/geo/ipinfo/json"},
      {"geo.ipapi", "/geo/ipapi/json/"},
      {"geo.ipsb", "/geo/ipsb/geoip"},
      {"geo.ifconfig", "/geo/ifconfig/json"},
  };
  return kPaths;
}

std::string countryNameOf(std::string_view code) {
  const CountryDef* c = findCountry(code);
  return c ? std::string(c->en) : std::string(code);
}

GeoApi::GeoApi(FaultTable& faults, GeoSettings initial) : faults_(faults), initial_(initial), current_(initial) {
  auto shape = [this](int which) {
    return [this, which](const HttpRequest&) {
      // One copy taken under the lock keeps the address and country of a reply from the same set
      // call.
      const GeoSettings g = settings();
      Json j;
      switch (which) {
        case 0:
          j["ip"] = g.ip;
          j["country"] = g.countryCode;
          break;
        case 1:
          j["status"] = "success";
          j["country"] = g.country;
          j["countryCode"] = g.countryCode;
          j["query"] = g.ip;
          break;
        case 2:
          j["ip"] = g.ip;
          j["country"] = g.country;
          j["country_code"] = g.countryCode;
          break;
        default:
          j["ip"] = g.ip;
          j["country"] = g.country;
          j["country_iso"] = g.countryCode;
      }
      return jsonReply(200, j);
    };
  };
  int i = 0;
  for (const auto& [name, path] : paths()) routes_.push_back(Route{name, "GET", path, "", shape(i++)});
}

std::optional<HttpReply> GeoApi::handle(const HttpRequest& req) { return dispatch(routes_, req, faults_); }

GeoSettings GeoApi::settings() const {
  std::lock_guard lock(mu_);
  return current_;
}

void GeoApi::set(GeoSettings s) {
  std::lock_guard lock(mu_);
  current_ = std::move(s);
}

void GeoApi::reset() { set(initial_); }

}  // namespace ostrel::sim
