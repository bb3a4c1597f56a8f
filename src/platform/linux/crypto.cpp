/*
 * Puts SHA-256 hashing, random bytes and a comparison whose time does not show where two strings
 * differ on top of OpenSSL. A hash object is ready once constructed, takes its input through
 * repeated update calls and gives the digest from finish, which ends its use because nothing sets
 * the context up again.
 */
#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ostrel::platform {

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr); }
// Defined here because destroying State needs its complete type.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()); }

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &n);
  return out;
}

Status randomBytes(std::span<uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) return Error("no random bytes from the system");
  return ok();
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    // Still spend the time of a comparison; the length itself is no secret.
    (void)CRYPTO_memcmp(b.data(), b.data(), b.size());
    return false;
  }
  // Two empty views are equal without handing their data pointers, which may be null, to the
  // comparison.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ostrel::platform
