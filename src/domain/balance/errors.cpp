#include <array>
#include <string>

#include "common/strings.h"
#include "domain/balance/balance.h"

namespace ostrel::domain::balance {

const Error ErrBalanceInsufficient("balance insufficient");

bool NamesInsufficientBalance(std::string_view text) {
  // Tested in this order; the last four are simplified and traditional
  // Chinese for "insufficient balance" and "please recharge first".
  static constexpr std::array<std::string_view, 9> kKeywords{
      "balance insufficient", "insufficient balance", "insufficient credits",
      "not enough balance",   "please recharge",      "余额不足",
      "餘額不足",             "请先充值",             "請先充值",
  };
  const std::string lowered = lower(trimView(text));
  if (lowered.empty()) return false;
  for (std::string_view k : kKeywords) {
    if (lowered.find(k) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ostrel::domain::balance
