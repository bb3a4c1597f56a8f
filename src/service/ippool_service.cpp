/*
 * Cleans the arguments of pool queries and passes them to the client. Query and QueryOptions keep
 * nothing between calls. QueryRegions answers from one cached tree while that is fresh, and
 * otherwise fetches a new one and replaces it.
 */
#include "service/ippool_service.h"

#include <mutex>

#include "common/strings.h"

namespace ostrel::service {

using namespace domain::ippool;

IPPoolService::IPPoolService(std::shared_ptr<const Client> client, std::function<Clock::time_point()> now)
    : client_(std::move(client)), now_(std::move(now)) {}

Result<QueryResult> IPPoolService::Query(const Context& ctx, std::string_view token, std::string_view country,
                                         std::string_view state, std::string_view city, std::string_view asn,
                                         int64_t page, int64_t pageSize) const {
  if (page <= 0) page = 1;
  // The client sees a size from 1 to 200: 0 becomes 100 and 500 becomes 200.
  if (pageSize <= 0) pageSize = 100;
  if (pageSize > 200) pageSize = 200;
  return client_->Query(ctx, trim(token), QueryFilter{trim(country), trim(state), trim(city), trim(asn), page, pageSize});
}

Result<OptionResult> IPPoolService::QueryOptions(const Context& ctx, std::string_view token, std::string_view facet,
                                                 std::string_view country, std::string_view state,
                                                 std::string_view city, std::string_view asn) const {
  return client_->QueryOptions(ctx, trim(token),
                               OptionFilter{lower(trimView(facet)), trim(country), trim(state), trim(city), trim(asn)});
}

Result<std::shared_ptr<const RegionResult>> IPPoolService::QueryRegions(const Context& ctx) {
  auto now = now_();
  {
    std::shared_lock lock(regionMu_);
    // The pointer is null until the first fetch is stored, so it is tested before Results is read.
    if (now < regionExpires_ && regionCached_ && !regionCached_->Results.empty()) return regionCached_;
  }
  // A failure returns before the store, so the old tree and its expiry stay.
  OSTREL_TRY(auto fetched, client_->QueryRegions(ctx));
  auto shared = std::make_shared<const RegionResult>(std::move(fetched));
  {
    std::unique_lock lock(regionMu_);
    regionCached_ = shared;
    // The clock is read again, so the lifetime does not include the time spent fetching.
    regionExpires_ = now_() + kRegionTTL;
  }
  return shared;
}

}  // namespace ostrel::service
