/*
 * Runs the login, session and logout paths of AuthService against a scripted client and an
 * in-memory store, so no test needs a network. What the service sends is read back from the
 * client's last credentials and call count, and what it keeps is read from the store. Time is a
 * plain number in the fixture, which lets expiry be tested at its exact boundary. Each test builds
 * its own fixture, so no session carries over.
 */
#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "service/auth_service.h"
#include "storage/keyring/memory_session_store.h"

namespace ostrel::service {
namespace {

using namespace domain::auth;

// base64url of {"exp":1000,"username":" ann "} and of {"exp":0}
constexpr const char* kTokenExp1000 = "h.eyJleHAiOjEwMDAsInVzZXJuYW1lIjoiIGFubiAifQ.s";

class FakeClient : public Client {
 public:
  Result<Session> Login(const Context&, const Credentials& c) const override {
    calls++;
    last = c;
    if (fail) return *fail;
    return Session{c.Email, "", token, expire, "gw", "gwpass"};
  }
  mutable int calls = 0;
  mutable Credentials last;
  std::string token = kTokenExp1000;
  int64_t expire = 0;
  std::optional<Error> fail;
};

struct Fixture {
  std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
  std::shared_ptr<storage::keyring::MemorySessionStore> store = std::make_shared<storage::keyring::MemorySessionStore>();
  int64_t now = 500;
  // The lambda reads now through this on each call, so a test can move the clock after
  // construction, but the fixture must stay where it was built. Client, store and now come first
  // because members are initialised in declaration order.
  AuthService svc{client, store, [this] { return now; }};
  Context ctx = Context::background();
};

TEST(AuthService, LoginValidatesBeforeTheNetwork) {
  Fixture f;
  EXPECT_TRUE(is(f.svc.Login(f.ctx, "  ", "pw").error(), ErrInvalidEmail));
  EXPECT_TRUE(is(f.svc.Login(f.ctx, "no-at-sign", "pw").error(), ErrInvalidEmail));
  EXPECT_TRUE(is(f.svc.Login(f.ctx, "a@b", " \t ").error(), ErrInvalidPassword));
  EXPECT_EQ(f.client->calls, 0);
}

TEST(AuthService, LoginFillsClaimsAndSaves) {
  Fixture f;
  auto s = f.svc.Login(f.ctx, " a@b ", " pw ");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(f.client->last.Email, "a@b");
  // The address is trimmed, but the password goes out with its blanks, since they may belong to
  // it.
  EXPECT_EQ(f.client->last.Password, " pw ");
  EXPECT_EQ(s->Username, "ann");
  // The reply's expire is 0 here, so the token's 1000 fills it in.
  EXPECT_EQ(s->Expire, 1000);
  auto loaded = f.store->Load(f.ctx);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Token, kTokenExp1000);
  EXPECT_EQ(loaded->ProxyPassword, "gwpass");

  // A reply expiry wins over the token's; an unreadable token keeps the reply as is.
  f.client->expire = 777;
  EXPECT_EQ(f.svc.Login(f.ctx, "a@b", "pw")->Expire, 777);
  f.client->token = "single-segment";
  f.client->expire = 0;
  auto plain = f.svc.Login(f.ctx, "a@b", "pw");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Username, "");
  EXPECT_EQ(plain->Expire, 0);
}

TEST(AuthService, LoginTrimsUnicodeWhiteSpaceFromTheEmail) {
  // U+3000 as CJK input methods type it, U+00A0 as pasted text brings it.
  Fixture f;
  ASSERT_TRUE(f.svc.Login(f.ctx, "a@b\xE3\x80\x80", "pw"));
  EXPECT_EQ(f.client->last.Email, "a@b");
  ASSERT_TRUE(f.svc.Login(f.ctx, "\xC2\xA0" "a@b\xC2\xA0", "pw"));
  EXPECT_EQ(f.client->last.Email, "a@b");
  EXPECT_TRUE(is(f.svc.Login(f.ctx, "a@b", "\xE3\x80\x80").error(), ErrInvalidPassword));
  // Only the two accepted logins count; the password made of U+3000 alone is refused before the
  // client is called.
  EXPECT_EQ(f.client->calls, 2);
}

TEST(AuthService, LoginErrorsAndOversizedSessionSaveNothing) {
  Fixture f;
  f.client->fail = ErrInvalidCredentials;
  EXPECT_TRUE(is(f.svc.Login(f.ctx, "a@b", "pw").error(), ErrInvalidCredentials));
  f.client->fail.reset();
  // The client accepts this login, but 3000 extra characters make the session too big for the
  // store, so the error comes from the save.
  f.client->token = "h.e30." + std::string(3000, 'x');
  auto big = f.svc.Login(f.ctx, "a@b", "pw");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "save session in keyring: data passed to Set was too big");
  EXPECT_TRUE(is(f.store->Load(f.ctx).error(), ErrSessionNotFound));
}

// A session is valid only while now is below its expiry: 600 holds at 599 and fails at 600. A
// stored expiry other than 0 is used first, then the token's exp; with neither, the session stays
// valid.
TEST(AuthService, GetSessionExpiryRules) {
  struct Case {
    const char* name;
    std::string token;
    int64_t expire;
    int64_t now;
    bool valid;
  } cases[] = {
      {"no expiry anywhere", "single-segment", 0, 1'000'000, true},
      {"stored expiry ahead", "single-segment", 600, 599, true},
      {"stored expiry reached", "single-segment", 600, 600, false},
      {"token exp used when stored is 0", kTokenExp1000, 0, 999, true},
      {"token exp passed", kTokenExp1000, 0, 1000, false},
      {"stored expiry wins over token", kTokenExp1000, 2000, 1500, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.now = c.now;
    ASSERT_TRUE(f.store->Save(f.ctx, Session{"a@b", "", c.token, c.expire, "", ""}));
    auto got = f.svc.GetSession(f.ctx);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->authenticated, c.valid) << c.name;
    // An expired entry is cleared; a valid one stays as stored.
    auto after = f.store->Load(f.ctx);
    EXPECT_EQ(static_cast<bool>(after), c.valid) << c.name;
    if (c.valid) {
      // An expiry taken from the token is not written back, so a stored 0 is still 0.
      EXPECT_EQ(after->Expire, c.expire) << c.name;
    }
  }
}

TEST(AuthService, GetSessionWithoutEntryAndLogout) {
  Fixture f;
  auto none = f.svc.GetSession(f.ctx);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->authenticated);
  ASSERT_TRUE(f.svc.Login(f.ctx, "a@b", "pw"));
  EXPECT_TRUE(f.svc.GetSession(f.ctx)->authenticated);
  ASSERT_TRUE(f.svc.Logout(f.ctx));
  ASSERT_TRUE(f.svc.Logout(f.ctx));  // clearing nothing succeeds
  EXPECT_FALSE(f.svc.GetSession(f.ctx)->authenticated);
}

}  // namespace
}  // namespace ostrel::service
