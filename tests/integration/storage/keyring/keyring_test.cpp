// The session store against a real Secret Service (run by with_keyring.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "domain/auth/errors.h"
#include "storage/keyring/session_payload.h"
#include "storage/keyring/session_store.h"

namespace ostrel::storage::keyring {
namespace {

using domain::auth::ErrSessionNotFound;
using domain::auth::Session;

// Another client of the same Secret Service: command-line tools in processes
// of their own. Arguments are fixed test strings, quoted for the shell.
constexpr const char* kSchemaName = "net.ostrel.desktop.Session";

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  return pclose(p) == 0 ? out : "FAILED: " + out;
}

bool otherClientStores(const std::string& account, const Session& s) {
  auto blob = encodeSessionPayload(s);
  if (!blob) return false;
  std::string cmd = std::string("secret-tool store --label=other xdg:schema ") + kSchemaName +
                    " service ostrel-desktop-release account '" + account + "'";
  FILE* p = popen(cmd.c_str(), "w");
  if (p == nullptr) return false;
  fwrite(blob->data(), 1, blob->size(), p);
  return pclose(p) == 0;
}

bool otherClientClears(const std::string& account) {
  return std::system(("secret-tool clear service ostrel-desktop-release account '" + account + "'").c_str()) == 0;
}

// The object path of the one item of `account`, as another client sees it.
std::string otherClientFindsItem(const std::string& account) {
  std::string out = run(
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.SearchItems "
      "\"{'service': 'ostrel-desktop-release', 'account': '" + account + "'}\"");
  size_t start = out.find("'/");
  size_t end = start == std::string::npos ? start : out.find('\'', start + 1);
  return end == std::string::npos ? "" : out.substr(start + 1, end - start - 1);
}

// Reads the token of a loaded session, or what went wrong.
std::string tokenOf(const Result<Session>& r) {
  if (r) return r->Token;
  return is(r.error(), ErrSessionNotFound) ? "<none>" : "error: " + r.error().message();
}

TEST(KeyringSessionStore, SurvivesANewStoreObjectAndClears) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  ASSERT_TRUE(store.Clear(ctx));  // nothing stored: still success
  EXPECT_TRUE(is(store.Load(ctx).error(), ErrSessionNotFound));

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

  ASSERT_TRUE(again.Clear(ctx));
  EXPECT_TRUE(is(store.Load(ctx).error(), ErrSessionNotFound));
}

TEST(KeyringSessionStore, RefusesOversizedDataAndEmptyTokens) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  auto big = store.Save(ctx, Session{"a@b", "", std::string(2600, 't'), 0, "", ""});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "save session in keyring: data passed to Set was too big");
  SessionStore longName(std::string(512, 's'), "jwt-session");
  EXPECT_EQ(longName.Save(ctx, Session{"a@b", "", "t", 0, "", ""}).error().message(),
            "save session in keyring: data passed to Set was too big");

  ASSERT_TRUE(store.Save(ctx, Session{"a@b", "", "", 0, "", ""}));
  EXPECT_TRUE(is(store.Load(ctx).error(), ErrSessionNotFound));
  ASSERT_TRUE(store.Clear(ctx));
}

// Every lookup must see what other clients did to the item since the last one.
TEST(KeyringSessionStore, SeesWhatOtherClientsDidToTheItem) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  ASSERT_TRUE(store.Save(ctx, Session{"a@b", "ann", "t1", 1, "gw", "p1"}));
  EXPECT_EQ(tokenOf(store.Load(ctx)), "t1");

  ASSERT_TRUE(otherClientClears("jwt-session"));
  EXPECT_EQ(tokenOf(store.Load(ctx)), "<none>");

  ASSERT_TRUE(otherClientStores("jwt-session", Session{"a@b", "ann", "t2", 2, "gw", "p2"}));  // a new item
  EXPECT_EQ(tokenOf(store.Load(ctx)), "t2");
  EXPECT_EQ(tokenOf(store.Load(ctx)), "t2");
  ASSERT_TRUE(otherClientStores("jwt-session", Session{"a@b", "ann", "t3", 3, "gw", "p3"}));  // the same item
  auto replaced = store.Load(ctx);
  EXPECT_EQ(tokenOf(replaced), "t3");
  if (replaced) {
    EXPECT_EQ(replaced->ProxyPassword, "p3");
  }

  // Another store object in this process is another user of the same item.
  SessionStore second("ostrel-desktop-release", "jwt-session");
  ASSERT_TRUE(second.Clear(ctx));
  EXPECT_EQ(tokenOf(store.Load(ctx)), "<none>");
  ASSERT_TRUE(second.Save(ctx, Session{"a@b", "ann", "t4", 4, "gw", "p4"}));
  EXPECT_EQ(tokenOf(store.Load(ctx)), "t4");
  ASSERT_TRUE(store.Clear(ctx));
  EXPECT_EQ(tokenOf(second.Load(ctx)), "<none>");
}

// The item this store read last now belongs to another account: reading it
// by its old path would hand out another account's session.
TEST(KeyringSessionStore, ItemMovedToAnotherAccountIsNoLongerRead) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  ASSERT_TRUE(store.Save(ctx, Session{"a@b", "ann", "t1", 1, "gw", "p1"}));
  EXPECT_EQ(tokenOf(store.Load(ctx)), "t1");

  std::string path = otherClientFindsItem("jwt-session");
  ASSERT_FALSE(path.empty());
  std::string set = run("gdbus call --session --dest org.freedesktop.secrets --object-path '" + path +
                        "' --method org.freedesktop.DBus.Properties.Set org.freedesktop.Secret.Item Attributes "
                        "\"<{'service': 'ostrel-desktop-release', 'account': 'moved', 'xdg:schema': '" +
                        kSchemaName + "'}>\"");
  ASSERT_EQ(set.rfind("FAILED", 0), std::string::npos) << set;

  EXPECT_EQ(tokenOf(store.Load(ctx)), "<none>");
  SessionStore moved("ostrel-desktop-release", "moved");
  EXPECT_EQ(tokenOf(moved.Load(ctx)), "t1");
  ASSERT_TRUE(moved.Clear(ctx));
}

// Lookups from many threads while the session is replaced and then cleared:
// each one reads one of the sessions or none, never an error.
TEST(KeyringSessionStore, ConcurrentLookupsFollowSaveAndClear) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  ASSERT_TRUE(store.Save(ctx, Session{"a@b", "ann", "t1", 1, "gw", "p1"}));

  std::atomic<int> loads{0}, t1{0}, t2{0}, none{0}, other{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 6; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string token = tokenOf(store.Load(ctx));
        if (token == "t1") ++t1;
        else if (token == "t2") ++t2;
        else if (token == "<none>") ++none;
        else ++other;
        ++loads;
      }
    });
  }
  auto waitForLoads = [&](int more) {
    for (int target = loads.load() + more; loads.load() < target && other.load() == 0;) std::this_thread::yield();
  };
  waitForLoads(60);
  EXPECT_TRUE(store.Save(ctx, Session{"a@b", "ann", "t2", 2, "gw", "p2"}));
  waitForLoads(60);
  EXPECT_TRUE(store.Clear(ctx));
  waitForLoads(60);
  stop = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(t1.load(), 0);
  EXPECT_GT(t2.load(), 0);
  EXPECT_GT(none.load(), 0);
  EXPECT_EQ(tokenOf(store.Load(ctx)), "<none>");
}

// Run on its own with no reachable session bus (see CMakeLists.txt): there
// is no plaintext fallback, Save fails with a clear error.
TEST(KeyringNoService, SaveFails) {
  auto ctx = Context::background();
  SessionStore store("ostrel-desktop-release", "jwt-session");
  auto r = store.Save(ctx, Session{"a@b", "", "t", 0, "", ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("save session in keyring: ", 0), 0u) << r.error().message();
  EXPECT_NE(r.error().message(), "save session in keyring: ");
}

}  // namespace
}  // namespace ostrel::storage::keyring
