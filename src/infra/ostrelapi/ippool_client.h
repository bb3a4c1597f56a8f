#pragma once
// Pool query, filter options, the public region tree and session extraction.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "domain/ippool/client.h"
#include "infra/ostrelapi/http_client.h"

namespace ostrel::infra::ostrelapi {

struct ExtractResult {
  std::vector<std::string> success;
  std::vector<std::string> failed;
};

class IPPoolClient : public domain::ippool::Client {
 public:
  IPPoolClient(std::string baseURL, std::string regionBaseURL, std::chrono::milliseconds timeout);

  Result<domain::ippool::QueryResult> Query(const Context& ctx, std::string_view token,
                                            const domain::ippool::QueryFilter& filter) const override;
  Result<domain::ippool::OptionResult> QueryOptions(const Context& ctx, std::string_view token,
                                                    const domain::ippool::OptionFilter& filter) const override;
  Result<domain::ippool::RegionResult> QueryRegions(const Context& ctx) const override;
  // Reserves the sessions for the account; the lists come back as the
  // service sent them.
  Result<ExtractResult> ExtractSessions(const Context& ctx, std::string_view token,
                                        const std::vector<std::string>& sessions) const;

 private:
  std::string baseURL_;
  std::string regionBaseURL_;
  HttpClient httpClient_;
};

// Builds the client; trailing "/" are stripped from both base URLs.
inline IPPoolClient NewIPPoolClient(std::string baseURL, std::string regionBaseURL, std::chrono::milliseconds timeout) {
  return IPPoolClient(std::move(baseURL), std::move(regionBaseURL), timeout);
}

}  // namespace ostrel::infra::ostrelapi
