#include "config/config.h"

#include <cstdlib>

namespace ostrel::config {

std::string getenvDefault(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  return v;
}

Config Default() {
  Config c;
  c.APIBaseURL = getenvDefault("OSTREL_API_BASE_URL", kDefaultOrigin);
  c.APITimeout = std::chrono::seconds(15);
  c.IPPoolQueryBaseURL = getenvDefault("OSTREL_IPPOOL_QUERY_BASE_URL", kDefaultOrigin);
  c.IPPoolRegionBaseURL = getenvDefault("OSTREL_IPPOOL_REGION_BASE_URL", kDefaultOrigin);
  c.IPPoolTimeout = std::chrono::seconds(15);
  c.KeyringService = "ostrel-desktop-release";
  c.KeyringAccount = "jwt-session";
  c.UpstreamAddr = getenvDefault("OSTREL_UPSTREAM_ADDR", kDefaultUpstreamAddr);
  c.UpstreamTimeout = std::chrono::seconds(8);
  c.UpstreamUser = getenvDefault("OSTREL_UPSTREAM_USER", "");
  c.UpstreamPassword = getenvDefault("OSTREL_UPSTREAM_PASSWORD", "");
  return c;
}

}  // namespace ostrel::config
