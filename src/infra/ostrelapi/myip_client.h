#pragma once
// The account's own IPs and the countries among them.
#include <chrono>
#include <string>

#include "domain/myip/client.h"
#include "infra/ostrelapi/http_client.h"

namespace ostrel::infra::ostrelapi {

class MyIPClient : public domain::myip::Client {
 public:
  MyIPClient(std::string baseURL, std::chrono::milliseconds timeout);

  // The filter is sent as received; a blank token is ErrMissingAuthToken.
  Result<domain::myip::QueryResult> Query(const Context& ctx, std::string_view token,
                                          const domain::myip::QueryFilter& filter) const override;
  Result<std::vector<domain::myip::Country>> QueryCountries(const Context& ctx, std::string_view token,
                                                            std::string_view lang) const override;

 private:
  std::string baseURL_;
  HttpClient httpClient_;
};

}  // namespace ostrel::infra::ostrelapi
