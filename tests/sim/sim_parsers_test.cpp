// The sim's own byte and text parsers: the gateway's username/password
// sub-negotiation and the reading of injected business codes.
#include <gtest/gtest.h>

#include <vector>

#include "faults.h"
#include "socks5_auth.h"

namespace ostrel::sim {
namespace {

using infra::forwarding::ParseStep;

// The view carries its own length, so zero bytes inside the input are kept.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SimSocks5Auth, UserPassNeedsExactlyTheAnnouncedBytes) {
  struct Case {
    std::string in;
    ParseStep::Kind kind;
    // For NeedMore this is the total length known to be needed so far, for Done the bytes used,
    // and for Fail 0.
    size_t size;
    std::string user;
    std::string password;
  };
  // The explicit lengths keep the zero bytes. With a 3-byte user name, 1 + 1 + 3 + 1 = 6 bytes are
  // needed to reach the password length. For "u" and a 2-byte password the total is 1 + 1 + 1 + 1
  // + 2 = 6, so the bytes of EXTRA stay unused.
  const std::vector<Case> cases = {
      {"", ParseStep::Kind::NeedMore, 2, "", ""},
      {std::string("\x01", 1), ParseStep::Kind::NeedMore, 2, "", ""},
      {std::string("\x01\x03us", 4), ParseStep::Kind::NeedMore, 6, "", ""},
      {std::string("\x01\x01u\x02p", 5), ParseStep::Kind::NeedMore, 6, "", ""},
      {std::string("\x01\x01u\x02pwEXTRA", 11), ParseStep::Kind::Done, 6, "u", "pw"},
      {std::string("\x01\x00\x00", 3), ParseStep::Kind::Done, 3, "", ""},
      {std::string("\x05\x01u\x01p", 5), ParseStep::Kind::Fail, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    const auto in = bytes(c.in);
    const auto r = socks5auth::parseUserPass(in);
    EXPECT_EQ(r.step.kind, c.kind);
    EXPECT_EQ(r.step.size, c.size);
    EXPECT_EQ(r.user, c.user);
    EXPECT_EQ(r.password, c.password);
  }
}

TEST(SimSocks5Auth, GreetingMustOfferUserPass) {
  // The bytes are the version, the number of methods and then the methods; 0x02 is the one for
  // user name and password.
  EXPECT_TRUE(socks5auth::offersMethod(bytes(std::string("\x05\x02\x00\x02", 4)), 0x02));
  EXPECT_FALSE(socks5auth::offersMethod(bytes(std::string("\x05\x01\x00", 3)), 0x02));
  EXPECT_FALSE(socks5auth::offersMethod(bytes(std::string("\x05\x00", 2)), 0x02));
  // A method byte beyond NMETHODS does not count.
  EXPECT_FALSE(socks5auth::offersMethod(bytes(std::string("\x05\x01\x00\x02", 4)), 0x02));
}

TEST(SimSocks5Auth, GatewayUserSplitsAtTheMarker) {
  // Hyphens on either side of the marker belong to the user and the session, so the split must
  // look for the whole marker and not for a hyphen.
  auto parts = socks5auth::splitGatewayUser("a-b-zone-custom-session-c-d");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->user, "a-b");
  EXPECT_EQ(parts->session, "c-d");
  // In order: no marker, an empty user, an empty session, and a marker cut short.
  for (const char* bad : {"u", "-zone-custom-session-s", "u-zone-custom-session-", "u-zone-custom-s"}) {
    EXPECT_FALSE(socks5auth::splitGatewayUser(bad)) << bad;
  }
}

TEST(SimFaultCodes, ReadLikeTheClientsDo) {
  struct Case {
    std::string json;
    std::optional<long long> code;
  };
  // Halves are rounded away from zero: 199.5 gives 200 and -0.5 gives -1, while 0.4 gives 0. Null,
  // nothing and an empty string are read as 0; booleans, objects and words have no code.
  const std::vector<Case> cases = {
      {"200", 200},   {"200.0", 200}, {"\"200\"", 200}, {"\" 0 \"", 0}, {"null", 0},
      {"", 0},        {"\"\"", 0},     {"199.5", 200},   {"-0.5", -1},   {"0.4", 0},
      {"10001", 10001}, {"true", std::nullopt}, {"{}", std::nullopt}, {"\"abc\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readFlexibleCode(c.json), c.code) << c.json;
  Fault f;
  f.codeJson = "\"200\"";
  // The quoted 200 counts as success, so the status set next is what turns the fault into a
  // rejection.
  EXPECT_FALSE(f.rejects());
  f.status = 500;
  EXPECT_TRUE(f.rejects()) << "a failing status rejects whatever the code";
}

}  // namespace
}  // namespace ostrel::sim
