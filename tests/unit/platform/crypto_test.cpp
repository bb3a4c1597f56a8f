// The system's SHA-256, random bytes and constant-time comparison (OpenSSL on
// Linux, BCrypt on Windows) give the same answers.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace ostrel::platform {
namespace {

// The 02 keeps the leading zero of small bytes, so a digest is always 64 digits.
std::string hex(const std::array<uint8_t, 32>& d) {
  std::string out;
  for (uint8_t b : d) out += fmt::format("{:02x}", b);
  return out;
}

// How the input is split must not change the digest: "abc" whole and in three updates give the
// same one. The first row finishes without a single update, which is the digest of empty input.
TEST(Crypto, Sha256OfKnownInputsInPieces) {
  struct Case {
    std::vector<std::string> pieces;
    const char* want;
  };
  const std::vector<Case> cases = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "b", "c"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    Sha256 h;
    for (const auto& p : c.pieces) h.update(p);
    EXPECT_EQ(hex(h.finish()), c.want);
  }
}

// Two equal 32-byte draws are too unlikely to matter. The comparison with zeros catches a call
// that reports success but leaves the buffer untouched.
TEST(Crypto, RandomBytesFillTheBufferDifferentlyEachTime) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(randomBytes(a));
  ASSERT_TRUE(randomBytes(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<uint8_t, 32>{}));
}

// Covers a difference in the first byte, in the last byte and in length alone. Only the answers
// are checked here, not the time taken.
TEST(Crypto, ConstantTimeEquals) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  for (const auto& c : std::vector<Case>{{"", "", true}, {"a", "", false}, {"", "a", false}, {"abc", "abd", false},
                                         {"abc", "abc", true}, {"abc", "abcd", false}, {"xbc", "abc", false}}) {
    EXPECT_EQ(constantTimeEquals(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace ostrel::platform
