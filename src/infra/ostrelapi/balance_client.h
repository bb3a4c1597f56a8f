#pragma once
// The account's IP balance.
#include <chrono>
#include <string>

#include "domain/balance/balance.h"
#include "infra/ostrelapi/http_client.h"

namespace ostrel::infra::ostrelapi {

class BalanceClient : public domain::balance::Client {
 public:
  BalanceClient(std::string baseURL, std::chrono::milliseconds timeout);

  // Sends the token as received (the service checks it).
  Result<domain::balance::UserBalance> Query(const Context& ctx, std::string_view token) const override;

 private:
  std::string baseURL_;
  HttpClient httpClient_;
};

}  // namespace ostrel::infra::ostrelapi
