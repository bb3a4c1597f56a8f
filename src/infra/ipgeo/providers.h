#pragma once
// The four geolocation providers in the order they are asked, sharing one
// HTTP client (3 s per exchange, replies read up to 1 MiB).
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/localnetwork/info.h"

namespace ostrel::infra::ipgeo {

inline constexpr std::chrono::seconds kTimeout{3};
inline constexpr size_t kMaxBody = 1 << 20;

struct ProviderAddress {
  std::string name;  // the default URL's host, also when the URL is replaced
  std::string url;
};

// The four addresses. A non-empty `overrideURLs` (the value of
// OSTREL_IPGEO_URLS) must hold exactly four comma-separated, non-empty URLs in
// provider order; each replaces its provider's URL.
Result<std::array<ProviderAddress, 4>> ProviderAddresses(std::string_view overrideURLs);

// Builds the providers from OSTREL_IPGEO_URLS (read here) or, when it is
// unset or malformed (logged), the defaults.
std::vector<std::shared_ptr<const domain::localnetwork::Provider>> NewProviders();

}  // namespace ostrel::infra::ipgeo
