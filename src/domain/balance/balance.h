#pragma once
// The account's IP balance and the client that reads it.
#include <cstdint>
#include <string_view>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::domain::balance {

// "balance insufficient": the balance does not cover what was asked for.
extern const Error ErrBalanceInsufficient;

// True when a reply text of the service names an exhausted balance in the
// service's own wording, English or Chinese, in any case. The service says so
// only in words; the client that reads its reply turns them into
// ErrBalanceInsufficient, so no caller reads texts.
bool NamesInsufficientBalance(std::string_view text);

struct UserBalance {
  int64_t Surplus = 0;
  int64_t Used = 0;
  int64_t AllAmount = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<UserBalance> Query(const Context& ctx, std::string_view token) const = 0;
};

}  // namespace ostrel::domain::balance
