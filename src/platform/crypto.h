#pragma once
// The few cryptographic pieces the program needs from the system: SHA-256
// (the update's digest), random bytes (browser mode's token) and a comparison
// whose time does not depend on where two secrets differ.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"

namespace ostrel::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given; the hasher is used up.
  std::array<uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Status randomBytes(std::span<uint8_t> out);

// Equal sizes and bytes; the time depends on the sizes only.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace ostrel::platform
