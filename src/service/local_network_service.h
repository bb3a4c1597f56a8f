#pragma once
// The public IP and country of the machine's own connection, asked from the
// geolocation providers in order and kept for two minutes.
//
// Thread-safe: the cache is guarded by a reader/writer lock that is never held
// while a provider is asked, so two callers that find the cache stale both ask
// and the one that finishes last is kept.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "domain/localnetwork/info.h"

namespace ostrel::service {

class LocalNetworkService {
 public:
  using Clock = std::chrono::steady_clock;
  using Info = domain::localnetwork::Info;
  static constexpr std::chrono::seconds kTTL{120};

  explicit LocalNetworkService(std::vector<std::shared_ptr<const domain::localnetwork::Provider>> providers,
                               std::function<Clock::time_point()> now = Clock::now);

  // Never fails: when no provider answers usefully the record is the eligible
  // empty one, and that outcome is cached like any other.
  Result<Info> Resolve(const Context& ctx);

 private:
  Info detect(const Context& ctx) const;

  std::vector<std::shared_ptr<const domain::localnetwork::Provider>> providers_;
  std::function<Clock::time_point()> now_;
  std::chrono::seconds ttl_ = kTTL;
  mutable std::shared_mutex mu_;
  Info cached_;
  std::optional<Clock::time_point> cachedAt_;  // empty before the first resolution
};

// Trims the text fields and upper-cases the country code.
domain::localnetwork::Info normalizeDetectedInfo(domain::localnetwork::Info info);
// Eligible unless the country code is "CN" (any case, white space ignored).
domain::localnetwork::Info applyEligibility(domain::localnetwork::Info info);

}  // namespace ostrel::service
