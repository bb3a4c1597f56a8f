#pragma once
// Normalises pool arguments and keeps the public region tree for 180 s.
// Thread-safe: the cache is guarded by a reader/writer lock that is never
// held while the client is called.
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "domain/ippool/client.h"

namespace ostrel::service {

class IPPoolService {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRegionTTL{180};

  explicit IPPoolService(std::shared_ptr<const domain::ippool::Client> client,
                         std::function<Clock::time_point()> now = Clock::now);

  Result<domain::ippool::QueryResult> Query(const Context& ctx, std::string_view token, std::string_view country,
                                            std::string_view state, std::string_view city, std::string_view asn,
                                            int64_t page, int64_t pageSize) const;
  Result<domain::ippool::OptionResult> QueryOptions(const Context& ctx, std::string_view token, std::string_view facet,
                                                    std::string_view country, std::string_view state,
                                                    std::string_view city, std::string_view asn) const;
  // A cached tree is shared with other callers: treat it as read-only. An
  // empty tree is stored but never served from the cache.
  Result<std::shared_ptr<const domain::ippool::RegionResult>> QueryRegions(const Context& ctx);

 private:
  std::shared_ptr<const domain::ippool::Client> client_;
  std::function<Clock::time_point()> now_;
  mutable std::shared_mutex regionMu_;
  std::shared_ptr<const domain::ippool::RegionResult> regionCached_;
  Clock::time_point regionExpires_{};
};

}  // namespace ostrel::service
