/*
 * Turns a table of four addresses, with URLs optionally replaced from the environment, into
 * provider objects that share one HTTP client. The table, the override list and the parser array
 * are matched by position alone, so a change of order in one needs the same change in the others.
 */
#include "infra/ipgeo/providers.h"

#include <cstdlib>

#include "common/log.h"
#include "common/strings.h"
#include "infra/ipgeo/http_provider.h"
#include "infra/ipgeo/parsers.h"

namespace ostrel::infra::ipgeo {

Result<std::array<ProviderAddress, 4>> ProviderAddresses(std::string_view overrideURLs) {
  std::array<ProviderAddress, 4> out{{
      {"ipinfo.io", "https://ipinfo.io/json"},
      {"ip-api.com", "http://ip-api.com/json/"},
      {"api.ip.sb", "https://api.ip.sb/geoip"},
      {"ifconfig.co", "https://ifconfig.co/json"},
  }};
  if (overrideURLs.empty()) return out;
  std::vector<std::string> urls;
  // Splits at every comma and keeps empty pieces: "a,b,c," gives four entries and fails as "URL 4
  // is empty", while "a,b,c,d," gives five and fails the count.
  for (size_t start = 0;;) {
    size_t comma = overrideURLs.find(',', start);
    urls.push_back(trim(overrideURLs.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (urls.size() != out.size())
    return errorf("OSTREL_IPGEO_URLS: want 4 comma-separated URLs, got {}", urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    if (urls[i].empty()) return errorf("OSTREL_IPGEO_URLS: URL {} is empty", i + 1);
    out[i].url = urls[i];
  }
  return out;
}

std::vector<std::shared_ptr<const domain::localnetwork::Provider>> NewProviders() {
  const char* env = std::getenv("OSTREL_IPGEO_URLS");
  auto given = ProviderAddresses(env != nullptr ? env : "");
  if (!given) {
    // A developer switch; a bad value must not keep the program from starting.
    log::printf("[localnet] {}; using the default providers", given.error().message());
    // An empty override returns the defaults ahead of every check, so given holds a value when it
    // is dereferenced below.
    given = ProviderAddresses("");
  }
  const auto& addrs = *given;
  auto client = std::make_shared<const ostrelapi::HttpClient>(kTimeout, kMaxBody);
  const Parser parsers[] = {parseIPInfo, parseIPAPI, parseIPSB, parseIfconfig};
  std::vector<std::shared_ptr<const domain::localnetwork::Provider>> out;
  for (size_t i = 0; i < addrs.size(); ++i)
    out.push_back(std::make_shared<const HttpProvider>(addrs[i].name, addrs[i].url, client, parsers[i]));
  return out;
}

}  // namespace ostrel::infra::ipgeo
