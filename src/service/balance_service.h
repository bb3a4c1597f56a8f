#pragma once
// Reads the account's IP balance. Stateless, thread-safe.
#include <memory>
#include <string_view>

#include "domain/balance/balance.h"

namespace ostrel::service {

class BalanceService {
 public:
  explicit BalanceService(std::shared_ptr<const domain::balance::Client> client) : client_(std::move(client)) {}

  // A blank token fails with "missing auth token" before any traffic.
  Result<domain::balance::UserBalance> Query(const Context& ctx, std::string_view token) const;

 private:
  std::shared_ptr<const domain::balance::Client> client_;
};

}  // namespace ostrel::service
