#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

namespace ostrel::platform {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// Opened once for the process; the handle may be shared by threads.
BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE p = nullptr;
    ::BCryptOpenAlgorithmProvider(&p, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return p;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  ::BCryptCreateHash(sha256Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0);
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) ::BCryptDestroyHash(state_->hash);
}

void Sha256::update(std::string_view bytes) {
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  ::BCryptHashData(state_->hash, p, static_cast<ULONG>(bytes.size()), 0);
}

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> out{};
  ::BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

Status randomBytes(std::span<uint8_t> out) {
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Error("no random bytes from the system");
  }
  return ok();
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Every byte is looked at, whatever differs; the length itself is no secret.
  const std::string_view other = a.size() == b.size() ? b : a;
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ other[i]);
  // Keep the compiler from stopping at the first difference.
  return static_cast<volatile unsigned char&>(diff) == 0;
}

}  // namespace ostrel::platform
