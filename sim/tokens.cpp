/*
 * Makes signed tokens and checks them by lookup. issue joins the encoded header and claims with a
 * dot, appends an HMAC-SHA256 of that text, and stores the finished token with its expiry in
 * issued_. valid does not recompute the signature: it looks for the exact token text in that map.
 * mu_ guards the map alone, since ttl_ and key_ stay unchanged after construction.
 */
#include "tokens.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

namespace ostrel::sim {

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // The unsigned cast keeps a byte of 0x80 or more from sign-extending into the neighbouring bits
  // of v.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One left-over byte gives two characters and two give three: "M" (0x4D) splits into 19 and 16,
  // so "TQ".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

TokenIssuer::TokenIssuer(long long ttlSeconds) : ttl_(ttlSeconds), key_(32, '\0') {
  RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size()));
}

TokenIssuer::Issued TokenIssuer::issue(std::string_view username, long long now) {
  static const std::string kHeader = base64url(R"({"alg":"HS256","typ":"JWT"})");
  Issued out;
  out.exp = now + ttl_;
  nlohmann::ordered_json claims;
  claims["agent_id"] = 0;
  claims["exp"] = out.exp;
  claims["orig_iat"] = now;
  claims["user_id"] = 10001;
  claims["username"] = username;
  unsigned char nonce[6];
  RAND_bytes(nonce, sizeof nonce);
  claims["jti"] = base64url(std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce));
  const std::string signingInput = kHeader + "." + base64url(claims.dump());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
       reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac, &macLen);
  out.token = signingInput + "." + base64url(std::string_view(reinterpret_cast<const char*>(mac), macLen));
  std::lock_guard lock(mu_);
  issued_[out.token] = out.exp;
  return out;
}

bool TokenIssuer::valid(std::string_view token, long long now) const {
  std::lock_guard lock(mu_);
  auto it = issued_.find(std::string(token));
  // At exp itself the token has already ended, because the comparison is strict.
  return it != issued_.end() && now < it->second;
}

}  // namespace ostrel::sim
