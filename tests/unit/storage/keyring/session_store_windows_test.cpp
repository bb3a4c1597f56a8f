// The session in the Credential Manager, under wine (which keeps credentials
// in its registry). Wine does not enforce Windows' own blob limit; the
// store's limit is its own constant and checked here. Each test uses a
// service name of its own, never the program's.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <string>

#include "domain/auth/errors.h"
#include "platform/windows/wide.h"
#include "storage/keyring/session_payload.h"
#include "storage/keyring/session_store.h"

namespace ostrel::storage::keyring {
namespace {

using domain::auth::ErrSessionNotFound;
using domain::auth::Session;

// Cleanup hangs on the fixture, so the entry is removed even when a fatal assertion leaves the
// test body early. The process id in the service name keeps simultaneous runs apart, and the test
// name keeps tests of one run apart.
class CredentialStore : public ::testing::Test {
 protected:
  // The result is dropped because a test may already have cleared its entry or never saved one.
  void TearDown() override { (void)store_.Clear(Context::background()); }

  // Must stay declared before `store_`: members are initialised in declaration order, and the
  // store is built from this string.
  const std::string service_ = "ostrel-desktop-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
  SessionStore store_{service_, "jwt-session"};
};

Session sample() {
  Session s;
  s.Email = "u\xc3\xa9@example.org";  // é: the blob is UTF-8 as it stands
  s.Username = "user";
  s.Token = "tok.en.sig";
  s.Expire = 1893456000;
  s.ProxyUsername = "px";
  // The inner quotes have to survive encoding and decoding; the round trip below compares this
  // field.
  s.ProxyPassword = "pw \"quoted\"";
  return s;
}

TEST_F(CredentialStore, SavesLoadsAndClearsOneGenericCredential) {
  const auto ctx = Context::background();
  // An absent entry comes back as an error, not as a default Session, so callers can tell it from
  // a stored one.
  auto none = store_.Load(ctx);
  ASSERT_FALSE(none);
  EXPECT_TRUE(is(none.error(), ErrSessionNotFound)) << none.error().message();
  EXPECT_TRUE(store_.Clear(ctx)) << "clearing an absent entry succeeds";

  ASSERT_TRUE(store_.Save(ctx, sample()));
  auto back = store_.Load(ctx);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Email, sample().Email);
  EXPECT_EQ(back->Token, sample().Token);
  EXPECT_EQ(back->Expire, sample().Expire);
  EXPECT_EQ(back->ProxyPassword, sample().ProxyPassword);

  // What another reader of the Credential Manager sees.
  PCREDENTIALW cred = nullptr;
  // The entry's name is the service, a colon and the account; a change to that format would orphan
  // sessions already saved.
  const std::wstring target = platform::windows::toWide(service_ + ":jwt-session");
  // The API allocates `cred`, so the checks that follow are EXPECTs: a failing one still reaches
  // CredFree.
  ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(std::wstring(cred->UserName), L"jwt-session");
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  // The blob has no terminating NUL, so its length comes from CredentialBlobSize.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize),
            *encodeSessionPayload(sample()));
  ::CredFree(cred);

  ASSERT_TRUE(store_.Clear(ctx));
  auto gone = store_.Load(ctx);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(is(gone.error(), ErrSessionNotFound));
}

TEST_F(CredentialStore, RefusesWhatWouldNotFitAndKeepsTheOldSession) {
  const auto ctx = Context::background();
  ASSERT_TRUE(store_.Save(ctx, sample()));
  Session big = sample();
  // The token alone fills the limit, so the payload with its other fields is bound to exceed it.
  big.Token.assign(kMaxBlobBytes, 't');
  auto refused = store_.Save(ctx, big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "save session in keyring: data passed to Set was too big");
  auto kept = store_.Load(ctx);
  ASSERT_TRUE(kept);
  // Shows that the size is checked before the existing entry is touched.
  EXPECT_EQ(kept->Token, sample().Token);

  // Here the session is small and the service name is what is too long; the message is the same
  // for both limits.
  SessionStore longName(std::string(kMaxServiceBytes, 's'), "jwt-session");
  auto tooLong = longName.Save(ctx, sample());
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message(), "save session in keyring: data passed to Set was too big");
}

TEST_F(CredentialStore, AnEmptyTokenOrABrokenBlobIsNoSession) {
  const auto ctx = Context::background();
  Session empty = sample();
  empty.Token.clear();
  // Saving an empty token succeeds; it is Load that reports such an entry as no session.
  ASSERT_TRUE(store_.Save(ctx, empty));
  auto none = store_.Load(ctx);
  ASSERT_FALSE(none);
  EXPECT_TRUE(is(none.error(), ErrSessionNotFound));

  // Another program's bytes under our name.
  std::wstring target = platform::windows::toWide(service_ + ":jwt-session");
  std::wstring user = L"jwt-session";
  std::string junk = "{not json";
  // The structure takes non-const pointers, hence the named, mutable strings above, which must
  // live until the write returns.
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = user.data();
  cred.CredentialBlobSize = static_cast<DWORD>(junk.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(junk.data());
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // Replaces the empty-token entry saved above, as target and type are the same.
  ASSERT_TRUE(::CredWriteW(&cred, 0));
  auto broken = store_.Load(ctx);
  ASSERT_FALSE(broken);
  // A payload that cannot be decoded gives an error of its own; only its prefix is fixed here.
  EXPECT_TRUE(broken.error().message().starts_with("unmarshal session payload: ")) << broken.error().message();
}

}  // namespace
}  // namespace ostrel::storage::keyring
