/*
 * Passes a balance query on to the client with the token trimmed, once it proves not blank.
 */
#include "service/balance_service.h"

#include "common/strings.h"

namespace ostrel::service {

Result<domain::balance::UserBalance> BalanceService::Query(const Context& ctx, std::string_view token) const {
  std::string tok = trim(token);
  if (tok.empty()) return Error("missing auth token");
  return client_->Query(ctx, tok);
}

}  // namespace ostrel::service
