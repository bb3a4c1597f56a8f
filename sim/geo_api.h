#pragma once
// The four geolocation reply shapes, each on a path of its own:
//   /geo/ipinfo/json     {"ip","country"}            (country = code)
//   /geo/ipapi/json/     {"status","query","country","countryCode"}
//   /geo/ipsb/geoip      {"ip","country","country_code"}
//   /geo/ifconfig/json   {"ip","country","country_iso"}
// Fault names: geo.ipinfo, geo.ipapi, geo.ipsb, geo.ifconfig. Thread-safe.
#include <mutex>
#include <optional>
#include <vector>

#include "faults.h"
#include "http_types.h"
#include "route.h"
#include "settings.h"

namespace ostrel::sim {

class GeoApi {
 public:
  GeoApi(FaultTable& faults, GeoSettings initial);

  std::optional<HttpReply> handle(const HttpRequest& req);
  GeoSettings settings() const;
  void set(GeoSettings s);
  void reset();

  static const std::vector<std::pair<const char*, const char*>>& paths();  // fault name, path

 private:
  FaultTable& faults_;
  const GeoSettings initial_;
  mutable std::mutex mu_;
  GeoSettings current_;
  std::vector<Route> routes_;
};

// The English name of a known country code, else the code itself.
std::string countryNameOf(std::string_view code);

}  // namespace ostrel::sim
