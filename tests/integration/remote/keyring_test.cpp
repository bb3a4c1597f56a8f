// The session store against a real Secret Service (run by with_keyring.sh).
#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "storage/keyring/session_store.h"

namespace ostrel::storage::keyring {
namespace {

using domain::auth::ErrSessionNotFound;
using domain::auth::Session;

// Writes through one store object and reads through a second, so state held in the first cannot
// satisfy the checks. The item is cleared at the start and at the end, which lets the test repeat
// on the same keyring.
TEST(KeyringSessionStore, SurvivesANewStoreObjectAndClears) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  ASSERT_TRUE(store.Clear(ctx));  // nothing stored: still success
  EXPECT_TRUE(is(store.Load(ctx).error(), ErrSessionNotFound));

  // The password carries quotes to show that such characters come back unchanged.
  Session s{"a@b", "ann", "h.p.s", 1234, "gw", "gw-pass \"quoted\""};
  auto saved = store.Save(ctx, s);
  ASSERT_TRUE(saved) << saved.error().message();

  SessionStore again("ostrel-desktop-release", "jwt-session");
  auto loaded = again.Load(ctx);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Email, "a@b");
  EXPECT_EQ(loaded->Username, "ann");
  EXPECT_EQ(loaded->Token, "h.p.s");
  EXPECT_EQ(loaded->Expire, 1234);
  EXPECT_EQ(loaded->ProxyPassword, "gw-pass \"quoted\"");

  // Another account is another item.
  SessionStore other("ostrel-desktop-release", "other");
  EXPECT_TRUE(is(other.Load(ctx).error(), ErrSessionNotFound));

  // Cleared through one object and checked through the other: the same service and account names
  // lead to the same item.
  ASSERT_TRUE(again.Clear(ctx));
  EXPECT_TRUE(is(store.Load(ctx).error(), ErrSessionNotFound));
}

TEST(KeyringSessionStore, RefusesOversizedDataAndEmptyTokens) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  auto big = store.Save(ctx, Session{"a@b", "", std::string(2600, 't'), 0, "", ""});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "save session in keyring: data passed to Set was too big");
  // Here the token is one character and the service name 512, so the limit covers the name too and
  // not just the session data.
  SessionStore longName(std::string(512, 's'), "jwt-session");
  EXPECT_EQ(longName.Save(ctx, Session{"a@b", "", "t", 0, "", ""}).error().message(),
            "save session in keyring: data passed to Set was too big");

  // Saving an empty token succeeds, yet Load then reports that there is no session.
  ASSERT_TRUE(store.Save(ctx, Session{"a@b", "", "", 0, "", ""}));
  EXPECT_TRUE(is(store.Load(ctx).error(), ErrSessionNotFound));
  ASSERT_TRUE(store.Clear(ctx));
}

// Run on its own with no reachable session bus (see CMakeLists.txt): there
// is no plaintext fallback, Save fails with a clear error.
TEST(KeyringNoService, SaveFails) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  auto r = store.Save(ctx, Session{"a@b", "", "t", 0, "", ""});
  ASSERT_FALSE(r);
  // rfind at position 0 matches only at the start, so this is a prefix test; the next check wants
  // a reason after the prefix.
  EXPECT_EQ(r.error().message().rfind("save session in keyring: ", 0), 0u) << r.error().message();
  EXPECT_NE(r.error().message(), "save session in keyring: ");
}

}  // namespace
}  // namespace ostrel::storage::keyring
