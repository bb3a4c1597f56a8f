#pragma once
// Bearer tokens shaped like JWTs (three base64url segments; claims with
// `exp` and `username`), signed with a key made at start. The issuer
// remembers what it issued, so a token is valid only for this run and until
// its `exp`. Thread-safe.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ostrel::sim {

// URL-safe Base64 without "=" fill.
std::string base64url(std::string_view bytes);

class TokenIssuer {
 public:
  explicit TokenIssuer(long long ttlSeconds);

  struct Issued {
    std::string token;
    long long exp = 0;  // Unix seconds
  };
  Issued issue(std::string_view username, long long now);
  bool valid(std::string_view token, long long now) const;

 private:
  const long long ttl_;
  std::string key_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, long long> issued_;  // token → exp
};

}  // namespace ostrel::sim
