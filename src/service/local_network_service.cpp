/*
 * Resolve returns the cached record while it is fresh; otherwise detect asks the providers in
 * turn, and its outcome replaces the cache. Each provider's record is normalised first and judged
 * for eligibility only if it is useful.
 */
#include "service/local_network_service.h"

#include <mutex>

#include "common/strings.h"

namespace ostrel::service {

using domain::localnetwork::Info;

Info normalizeDetectedInfo(Info info) {
  info.IP = trim(info.IP);
  info.Country = trim(info.Country);
  info.Source = trim(info.Source);
  std::string code = trim(info.CountryCode);
  // Only ASCII letters change, whatever the locale: "de" becomes "DE".
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  info.CountryCode = std::move(code);
  return info;
}

Info applyEligibility(Info info) {
  if (lower(trimView(info.CountryCode)) == "cn") {
    info.Eligible = false;
    info.NotEligibleReason = "not eligible";
  } else {
    info.Eligible = true;
    // A reason already present in the incoming record must not survive.
    info.NotEligibleReason.clear();
  }
  return info;
}

LocalNetworkService::LocalNetworkService(std::vector<std::shared_ptr<const domain::localnetwork::Provider>> providers,
                                         std::function<Clock::time_point()> now)
    : providers_(std::move(providers)), now_(std::move(now)) {}

Result<Info> LocalNetworkService::Resolve(const Context& ctx) {
  {
    std::shared_lock lock(mu_);
    // The optional is tested before it is dereferenced. An age of exactly 120 s is already stale.
    if (cachedAt_ && now_() - *cachedAt_ < ttl_) return cached_;
  }
  Info result = detect(ctx);
  {
    std::unique_lock lock(mu_);
    cached_ = result;
    cachedAt_ = now_();
  }
  return result;
}

// Failures only move on to the next provider: an unknown network counts as
// eligible, so nothing here is worth reporting.
Info LocalNetworkService::detect(const Context& ctx) const {
  for (const auto& provider : providers_) {
    auto got = provider->Detect(ctx);
    if (!got) continue;
    Info info = normalizeDetectedInfo(std::move(*got));
    // Source alone does not count as an answer: a record with nothing else moves on to the next
    // provider.
    if (!info.IP.empty() || !info.Country.empty() || !info.CountryCode.empty()) return applyEligibility(std::move(info));
  }
  return Info{};
}

}  // namespace ostrel::service
