#include <gtest/gtest.h>

#include "domain/auth/jwt_claims.h"

namespace ostrel::domain::auth {
namespace {

// base64url without fill of {"exp":1700000000,"username":"demo","user_id":7}
constexpr const char* kPayload = "eyJleHAiOjE3MDAwMDAwMDAsInVzZXJuYW1lIjoiZGVtbyIsInVzZXJfaWQiOjd9";

TEST(ParseJWTClaims, ReadsPayloadSegment) {
  for (std::string token : {std::string("h.") + kPayload + ".sig", std::string("h.") + kPayload}) {
    auto c = ParseJWTClaims(token);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->Exp, 1700000000);
    EXPECT_EQ(c->Username, "demo");
    EXPECT_EQ(c->UserID, 7);
    EXPECT_EQ(c->AgentID, 0);
  }
}

TEST(ParseJWTClaims, Failures) {
  struct Case {
    std::string token;
    std::string prefix;
  } cases[] = {
      {"single-segment", "invalid jwt format"},
      {std::string("h.") + kPayload + "=.s", "decode jwt payload: "},
      {"h.e30=.s", "decode jwt payload: "},           // "{}" with fill
      {"h.ey+9.s", "decode jwt payload: "},           // standard alphabet
      {"h.eyJleHAiOjEuNX0.s", "unmarshal jwt claims: "},  // {"exp":1.5}
      {"h.eyJ1c2VybmFtZSI6MX0.s", "unmarshal jwt claims: "},  // {"username":1}
      {"h.bm90IGpzb24.s", "unmarshal jwt claims: "},          // "not json"
  };
  for (const auto& c : cases) {
    auto r = ParseJWTClaims(c.token);
    ASSERT_FALSE(r) << c.token;
    EXPECT_EQ(r.error().message().rfind(c.prefix, 0), 0u) << c.token << " -> " << r.error().message();
  }
}

TEST(ParseJWTClaims, EmptyObjectGivesZeroClaims) {
  auto c = ParseJWTClaims("h.e30.s");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Exp, 0);
  EXPECT_EQ(c->Username, "");
}

}  // namespace
}  // namespace ostrel::domain::auth
