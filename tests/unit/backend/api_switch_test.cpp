// The network switch and the sign-out over the real settings and forwarding
// services, with the store, ports and listeners scripted so that each failure
// can be forced; and the program records.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "backend/api.h"
#include "domain/settings/store.h"
#include "storage/keyring/memory_session_store.h"
#include "support/fake_services.h"

namespace ostrel::backend {
namespace {

namespace df = domain::forwarding;
namespace ds = domain::settings;

// Keeps the settings in memory, where a test can read what was last saved. With nothing stored,
// Load gives the not-found error; a non-empty loadFails or saveFails takes precedence.
struct ScriptedStore : ds::Store {
  Result<ds::AppSettings> Load(const Context&) override {
    if (!loadFails.empty()) return Error(loadFails);
    if (!stored) return ds::ErrSettingsNotFound;
    return *stored;
  }
  Status Save(const Context&, const ds::AppSettings& s) override {
    // Returns before the assignment, so a failed save leaves the earlier settings in place, as a
    // store that could not write would.
    if (!saveFails.empty()) return Error(saveFails);
    stored = s;
    return ok();
  }
  std::optional<ds::AppSettings> stored;
  std::string loadFails, saveFails;
};

// Reports no interfaces and no routes, so the results do not depend on the machine running the
// tests. Switching to "all" works without them.
struct NoInterfaces : platform::NetworkInfo {
  Result<std::vector<platform::OsInterface>> interfaces() override { return std::vector<platform::OsInterface>{}; }
  std::vector<platform::DefaultRoute> defaultRoutes(const Context&) override { return {}; }
  std::string defaultSourceIPv4(const Context&) override { return {}; }
};

// Counts itself in the factory's open counter from construction until the first Close. It holds a
// reference to that counter, so the factory must outlive its listeners.
struct ScriptedListener : df::Listener {
  ScriptedListener(std::atomic<int>& open, std::string closeFails) : open_(open), closeFails_(std::move(closeFails)) {
    ++open_;
  }
  ~ScriptedListener() override { (void)Close(); }
  Result<void> Close() override {
    // The count drops once, however often Close is called, and it drops before the scripted error
    // is returned: a listener whose Close fails still counts as gone. The destructor's own Close
    // therefore never counts twice.
    if (!closed_) --open_;
    closed_ = true;
    if (!closeFails_.empty()) return Error(closeFails_);
    return {};
  }
  std::atomic<int>& open_;
  std::string closeFails_;
  bool closed_ = false;
};

// Binds anything except the addresses another program holds.
struct ScriptedFactory : df::ListenerFactory {
  Result<std::unique_ptr<df::Listener>> Start(std::string_view host, uint16_t port, std::string_view) override {
    const std::string addr = std::string(host) + ":" + std::to_string(port);
    // Refused before it is recorded, so started lists just the addresses that were really bound,
    // in order.
    if (taken.count(addr)) return Error("listen tcp " + addr + ": bind: address already in use");
    started.push_back(addr);
    // closeFails is copied into the listener here. Changing it later affects listeners started
    // afterwards, not those already open.
    return std::unique_ptr<df::Listener>(std::make_unique<ScriptedListener>(open, closeFails));
  }
  std::atomic<int> open{0};
  std::vector<std::string> started;
  std::set<std::string> taken;
  std::string closeFails;
};

struct UpProbe : df::UpstreamProbe {
  df::ProbeResult Probe(const Context&) override { return {true, 7}; }
};

// The session store whose clearing can be made to fail.
struct ClearFails : storage::keyring::MemorySessionStore {
  Status Clear(const Context& ctx) override {
    // Returns without calling the base class, so the session stays in the store and the user
    // remains signed in.
    if (!clearFails.empty()) return Error(clearFails);
    return MemorySessionStore::Clear(ctx);
  }
  std::string clearFails;
};

class SwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.stored = ds::AppSettings{10000, 10, {"loopback", "loopback", "Loopback", "127.0.0.1", "255.0.0.0", ""}};
    settings_ = std::make_shared<service::SettingsService>(store_, net_);
    Services s;
    s.settings = settings_;
    // There is no login client: the session is saved directly by signIn, and no test here calls
    // Login.
    s.auth = std::make_shared<service::AuthService>(nullptr, sessions_);
    // The last argument, the session extractor, is null, which holds as long as the forwards
    // opened here need no extraction; open() uses the my_ip source for that.
    s.forwards = std::make_shared<service::ForwardingService>(*settings_, scanner_, factory_, &probe_, nullptr);
    api_ = std::make_unique<API>(ostrel::testing::withFakeServices(std::move(s)));
  }
  // Lets go of the API while the other members are still alive: a listener that closes now still
  // writes to the counter in factory_.
  void TearDown() override { api_.reset(); }

  // A forward of a 24-hour entry (no extraction) on `port`.
  void open(const std::string& session, int64_t port) {
    CreateForwardRequest r;
    r.session = session;
    r.exitIP = "203.0.113.7";
    r.country = "JP";
    r.localPort = port;
    r.source = "my_ip";
    auto f = api_->CreateForward(ctx_, r);
    ASSERT_TRUE(f) << f.error().message();
  }
  // Sets the mode alone and leaves the other request fields at their defaults.
  Result<ordered_json> switchTo(std::string mode) {
    SaveNetworkSettingsRequest r;
    r.mode = std::move(mode);
    return api_->SaveNetworkSettings(ctx_, r);
  }
  void signIn() {
    domain::auth::Session s;
    s.Email = "a@example.com";
    s.Token = "tok";
    ASSERT_TRUE(sessions_->Save(ctx_, s));
  }

  Context ctx_ = Context::background();
  ScriptedStore store_;
  NoInterfaces net_;
  ostrel::testing::EveryPortFree scanner_;
  ScriptedFactory factory_;
  UpProbe probe_;
  std::shared_ptr<ClearFails> sessions_ = std::make_shared<ClearFails>();
  std::shared_ptr<service::SettingsService> settings_;
  std::unique_ptr<API> api_;
};

TEST_F(SwitchTest, MovesEveryForwardToTheNewAddressOnItsPort) {
  signIn();
  // Opened with the higher port first, so that the ascending order of the re-creation can be told
  // from the order of opening.
  open("s5", 10005);
  open("s1", 10001);
  auto r = switchTo("all");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->dump(),
            R"j({"mode":"all","interface_id":"all","name":"All Interfaces (0.0.0.0)","ipv4":"0.0.0.0",)j"
            R"j("subnet_mask":"","gateway":"","released_count":2,"restored_count":2,"failed":[]})j");
  // Re-created in ascending port order.
  const std::vector<std::string> want = {"127.0.0.1:10005", "127.0.0.1:10001", "0.0.0.0:10001", "0.0.0.0:10005"};
  // The first two entries come from open(), the last two from the switch. Four starts and two
  // closes leave the two open listeners checked next.
  EXPECT_EQ(factory_.started, want);
  EXPECT_EQ(factory_.open, 2);
  auto list = api_->ListForwards(ctx_);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["results"][0]["local_ip"], "0.0.0.0");
  EXPECT_EQ((*list)["results"][1]["session"], "s5");
  EXPECT_EQ(store_.stored->Network.IPv4, "0.0.0.0");
}

TEST_F(SwitchTest, ForwardsStayWhenTheAddressDoesNotChangeOrNoneRun) {
  signIn();
  auto none = switchTo("all");
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)["released_count"], 0);
  EXPECT_EQ((*none)["failed"].dump(), "[]");

  open("s1", 10001);
  auto same = switchTo(" ALL ");
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ((*same)["released_count"], 0);
  EXPECT_EQ((*same)["restored_count"], 0);
  EXPECT_EQ(factory_.started.size(), 1u);
}

TEST_F(SwitchTest, APortTakenOnTheNewAddressIsReportedAndTheSwitchSucceeds) {
  signIn();
  open("s1", 10001);
  open("s5", 10005);
  factory_.taken.insert("0.0.0.0:10005");
  auto r = switchTo("all");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)["released_count"], 2);
  EXPECT_EQ((*r)["restored_count"], 1);
  EXPECT_EQ((*r)["failed"].dump(), R"([{"local_port":10005,"reason":"requested port is occupied"}])");
  // The forward on 10005 is not put back on its old address: two were released and one came back.
  // The caller learns of the loss from failed, since the switch itself succeeds.
  EXPECT_EQ(factory_.open, 1);
}

// Walks through the stages of a switch in order: reading the current settings, saving the new
// ones, releasing the forwards. Each failure must be cleared before the next stage can be reached.
TEST_F(SwitchTest, FailuresBeforeAndDuringTheRelease) {
  signIn();
  open("s1", 10001);

  store_.loadFails = "disk gone";
  auto unread = switchTo("all");
  ASSERT_FALSE(unread);
  // rfind with position 0 is a prefix test: it checks which step failed without fixing the wording
  // of the cause behind it.
  EXPECT_EQ(unread.error().message().rfind("get current settings failed: ", 0), 0u) << unread.error().message();
  store_.loadFails.clear();

  store_.saveFails = "read-only";
  auto unsaved = switchTo("all");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().message().rfind("save network settings failed: ", 0), 0u) << unsaved.error().message();
  EXPECT_EQ(store_.stored->Network.IPv4, "127.0.0.1");
  EXPECT_EQ(factory_.open, 1) << "forwards untouched";
  store_.saveFails.clear();

  // Set after s1 was opened, so just the listener of s2 fails to close.
  factory_.closeFails = "close broke";
  open("s2", 10002);
  auto released = switchTo("all");
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().message().rfind("release forwards before network switch failed: ", 0), 0u)
      << released.error().message();
  EXPECT_NE(released.error().message().find("close broke"), std::string::npos);
  // A failed release does not undo the save: the call returns an error, yet the new address is the
  // stored one and neither forward is running.
  EXPECT_EQ(store_.stored->Network.IPv4, "0.0.0.0") << "settings are saved before the release";
  EXPECT_EQ((*api_->ListForwards(ctx_))["results"].size(), 0u) << "nothing re-created";
}

// Clearing the session and closing the forwards are each attempted even if the other fails. A
// failed cleanup alone still signs the user out; a failed clearing keeps the session, and its
// error leads the message when both fail.
TEST_F(SwitchTest, LogoutReportsWhatFailed) {
  struct Case {
    std::string closeFails, clearFails, want;  // want "" = success
    bool signedOut;
  };
  const std::string cleanup = "cleanup runtime resources failed: release all forwards failed: port 10001: close broke";
  for (const auto& c : {
           Case{"", "", "", true},
           Case{"close broke", "", cleanup, true},
           Case{"", "keyring locked", "keyring locked", false},
           Case{"close broke", "keyring locked", "logout failed: keyring locked (cleanup failed: " + cleanup + ")",
                false},
       }) {
    // Each round signs in and opens port 10001 anew, so the round before must have left no session
    // and no forward. closeFails has to be set before open(), because the listener copies it when
    // it starts.
    signIn();
    factory_.closeFails = c.closeFails;
    sessions_->clearFails = c.clearFails;
    open("s1", 10001);
    Status st = api_->Logout(ctx_);
    EXPECT_EQ(st ? "" : st.error().message(), c.want);
    EXPECT_EQ(factory_.open, 0) << "the forward is gone either way";
    auto session = api_->GetSession(ctx_);
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["authenticated"], !c.signedOut) << c.want;
    // The scripted failure is lifted first, or the Clear that resets the store for the next round
    // would fail as well.
    sessions_->clearFails.clear();
    ASSERT_TRUE(sessions_->Clear(ctx_));
  }
}

TEST(ProgramRecords, FullAndEmpty) {
  namespace pp = domain::programproxy;
  EXPECT_EQ(programResponse(pp::Program{}).dump(), R"({"id":"","name":"","exe_path":"","icon_base64":"","added_at":0})");
  EXPECT_EQ(listProgramsResponse({}).dump(), R"({"results":[]})");
  EXPECT_EQ(listProgramsResponse({{"id1", "chrome", "/usr/bin/chromium", "iVBO", 1700000000}}).dump(),
            R"({"results":[{"id":"id1","name":"chrome","exe_path":"/usr/bin/chromium","icon_base64":"iVBO",)"
            R"("added_at":1700000000}]})");

  // The two lists differ when empty: imported is written as [], skipped as null. A reader of this
  // record must accept both null and an array for skipped.
  EXPECT_EQ(autoImportProgramsResponse({}).dump(), R"({"imported":[],"skipped":null})");
  pp::AutoImportResult some;
  some.Imported.push_back({"id2", "firefox", "/usr/bin/firefox", "", 5});
  some.Skipped = {"chrome", "edge"};
  EXPECT_EQ(autoImportProgramsResponse(some).dump(),
            R"({"imported":[{"id":"id2","name":"firefox","exe_path":"/usr/bin/firefox","icon_base64":"",)"
            R"("added_at":5}],"skipped":["chrome","edge"]})");

  EXPECT_EQ(listProgramRunsResponse({}).dump(), R"({"results":[]})");
  pp::RunningProcess run{"r1",        "id1",      "chrome",    "/usr/bin/chromium", 4242, "127.0.0.1:10001",
                         "ip_pool",   "sess",     "203.0.113.7", "JP",              "127.0.0.1", 10001,
                         1700000001};
  EXPECT_EQ(programRunResponse(run).dump(),
            R"({"id":"r1","program_id":"id1","program_name":"chrome","exe_path":"/usr/bin/chromium","pid":4242,)"
            R"("proxy_server":"127.0.0.1:10001","source":"ip_pool","session":"sess","exit_ip":"203.0.113.7",)"
            R"("exit_country":"JP","local_ip":"127.0.0.1","local_port":10001,"started_at":1700000001})");
  // An empty run still writes its full set of members, with "" and 0, so none of them may be
  // treated as optional.
  EXPECT_EQ(programRunResponse(pp::RunningProcess{}).dump(),
            R"({"id":"","program_id":"","program_name":"","exe_path":"","pid":0,"proxy_server":"","source":"",)"
            R"("session":"","exit_ip":"","exit_country":"","local_ip":"","local_port":0,"started_at":0})");

  // The network fields and the counts of the switch share one flat object; with nothing failed,
  // the list is [] and not null.
  EXPECT_EQ(saveNetworkSettingsResponse({}, 0, 0, {}).dump(),
            R"({"mode":"","interface_id":"","name":"","ipv4":"","subnet_mask":"","gateway":"",)"
            R"("released_count":0,"restored_count":0,"failed":[]})");
}

}  // namespace
}  // namespace ostrel::backend
