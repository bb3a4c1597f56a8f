#pragma once
// The account's IP balance and the client that reads it.
#include <cstdint>
#include <string_view>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::domain::balance {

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
