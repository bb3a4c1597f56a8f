#pragma once
// Single-use launch codes: what the address of a window the program opens
// itself carries instead of the token. A browser keeps its command line and
// history where other programs of the user can read them; a code there is
// worthless once the page has exchanged it, or after a short while.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ostrel::shell::serve {

class LaunchCodes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Each code is accepted once, within `validFor` of its minting.
  explicit LaunchCodes(std::chrono::milliseconds validFor, Clock now = std::chrono::steady_clock::now);

  // A fresh random code. Only the newest few are kept: a code older than
  // them is forgotten as if it had expired.
  Result<std::string> mint();

  // Whether `code` is one that was minted, is still valid and was not
  // redeemed before; it is used up either way. Compared in constant time.
  bool redeem(std::string_view code);

  static constexpr size_t kKept = 8;

 private:
  struct Code {
    std::string text;
    std::chrono::steady_clock::time_point expires;
  };
  void forgetExpired(std::chrono::steady_clock::time_point now);

  const std::chrono::milliseconds validFor_;
  const Clock now_;
  std::mutex mu_;
  std::vector<Code> codes_;
};

}  // namespace ostrel::shell::serve
