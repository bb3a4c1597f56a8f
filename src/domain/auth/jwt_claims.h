#pragma once
// Claims read from the payload segment of the service's bearer token. The
// signature is not checked: the claims serve display and local expiry only.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel::domain::auth {

struct JWTClaims {
  int64_t AgentID = 0;
  int64_t Exp = 0;
  int64_t OrigIat = 0;
  int64_t UserID = 0;
  std::string Username;
};

// Fails with "invalid jwt format", "decode jwt payload: %w" or
// "unmarshal jwt claims: %w" (a member of the wrong JSON type).
Result<JWTClaims> ParseJWTClaims(std::string_view token);

}  // namespace ostrel::domain::auth
