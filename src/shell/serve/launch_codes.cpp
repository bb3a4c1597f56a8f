#include "shell/serve/launch_codes.h"

#include <algorithm>

#include "platform/crypto.h"
#include "shell/serve/serve_options.h"

namespace ostrel::shell::serve {

LaunchCodes::LaunchCodes(std::chrono::milliseconds validFor, Clock now) : validFor_(validFor), now_(std::move(now)) {}

void LaunchCodes::forgetExpired(std::chrono::steady_clock::time_point now) {
  std::erase_if(codes_, [now](const Code& c) { return c.expires <= now; });
}

Result<std::string> LaunchCodes::mint() {
  OSTREL_TRY(std::string text, randomToken());
  std::lock_guard lock(mu_);
  const auto now = now_();
  forgetExpired(now);
  if (codes_.size() >= kKept) codes_.erase(codes_.begin());
  codes_.push_back({text, now + validFor_});
  return text;
}

bool LaunchCodes::redeem(std::string_view code) {
  std::lock_guard lock(mu_);
  forgetExpired(now_());
  // Every kept code is compared, so the time taken tells nothing of which
  // one (or how much of one) matched.
  auto found = codes_.end();
  for (auto it = codes_.begin(); it != codes_.end(); ++it) {
    if (platform::constantTimeEquals(it->text, code)) found = it;
  }
  if (found == codes_.end()) return false;
  codes_.erase(found);
  return true;
}

}  // namespace ostrel::shell::serve
