// BuildBackend over a temporary configuration directory, with the session in
// memory instead of the system keyring; the remote side is a refused loopback
// port, so nothing leaves the machine.
#include "bootstrap/bootstrap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "backend/dispatcher.h"
#include "common/strings.h"
#include "storage/keyring/memory_session_store.h"
#include "storage/kvstore/engine/db.h"

namespace ostrel::bootstrap {
namespace {

namespace fs = std::filesystem;

class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-bootstrap-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    cfg_.APIBaseURL = "http://127.0.0.1:1//";
    cfg_.IPPoolQueryBaseURL = "http://127.0.0.1:1";
    cfg_.IPPoolRegionBaseURL = "http://127.0.0.1:1";
    cfg_.KeyringService = "ostrel-test";
    cfg_.KeyringAccount = "session";
    cfg_.UpstreamAddr = "127.0.0.1:1";
  }
  void TearDown() override { fs::remove_all(dir_); }

  SessionStoreFactory memoryStore() {
    return [this](const std::string&, const std::string&) { return store_; };
  }

  fs::path dir_;
  config::Config cfg_;
  std::shared_ptr<storage::keyring::MemorySessionStore> store_ =
      std::make_shared<storage::keyring::MemorySessionStore>();
  Context ctx_ = Context::background();
};

TEST_F(BootstrapTest, BuildsAndOpensBothDatabases) {
  auto api = BuildBackend(cfg_, memoryStore());
  ASSERT_TRUE(api) << api.error().message();
  EXPECT_TRUE(fs::exists(dir_ / "ostrel-test" / "settings.db"));
  EXPECT_TRUE(fs::exists(dir_ / "ostrel-test" / "program_proxy.db"));
  // The wired facade answers through the real services.
  auto settings = (*api)->GetSettings(ctx_);
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ((*settings)["start_port"], 10000);
  auto session = (*api)->GetSession(ctx_);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->dump(), R"({"authenticated":false})");
}

TEST_F(BootstrapTest, UnopenableSettingsDatabaseFails) {
  // A file where the data directory should be.
  std::ofstream(dir_ / "ostrel-test") << "x";
  auto api = BuildBackend(cfg_, memoryStore());
  ASSERT_FALSE(api);
  EXPECT_TRUE(hasPrefix(api.error().message(), "init settings store: ")) << api.error().message();
}

// Only the two databases can stop the program from starting.
TEST_F(BootstrapTest, MalformedDeveloperSwitchFallsBackToTheDefaultProviders) {
  ::setenv("OSTREL_IPGEO_URLS", "http://127.0.0.1:1/a,http://127.0.0.1:1/b", 1);
  auto api = BuildBackend(cfg_, memoryStore());
  ::unsetenv("OSTREL_IPGEO_URLS");
  ASSERT_TRUE(api) << api.error().message();
}

TEST_F(BootstrapTest, DebugLineFollowsTheSwitch) {
  const std::pair<const char*, bool> cases[] = {{" 1 ", true}, {"1", true}, {"true", false}, {"on", false},
                                                {"yes", false}, {"", false}};
  for (const auto& [value, want] : cases) {
    ::setenv("OSTREL_DEBUG_HTTP", value, 1);
    EXPECT_EQ(debugUpstreamLine(), want) << '"' << value << '"';
  }
  ::setenv("OSTREL_DEBUG_HTTP", " 1 ", 1);
  testing::internal::CaptureStdout();
  auto api = BuildBackend(cfg_, memoryStore());
  const std::string out = testing::internal::GetCapturedStdout();
  ::unsetenv("OSTREL_DEBUG_HTTP");
  ASSERT_TRUE(api);
  EXPECT_NE(out.find("[forwarding] upstream_addr=127.0.0.1:1\n"), std::string::npos) << out;
}

// Changes one byte of the value under `key` in `bucket` of a closed store file.
void damageOneByte(const fs::path& file, const char* bucket, const std::string& key, std::string_view after,
                   char with) {
  auto db = storage::kvstore::engine::DB::open(file.string());
  ASSERT_TRUE(db) << db.error().message();
  ASSERT_TRUE((*db)->update([&](storage::kvstore::engine::Tx& tx) -> Status {
    OSTREL_TRY(storage::kvstore::engine::Bucket * b, tx.bucket(bucket));
    if (b == nullptr) return Error("no bucket");
    OSTREL_TRY(auto v, b->get(key));
    if (!v) return Error("no value");
    std::string damaged(*v);
    const size_t at = damaged.find(after);
    if (at == std::string::npos) return Error("no such text");
    damaged[at + after.size()] = with;
    return b->put(key, damaged);
  }));
}

// A record damaged by one byte in each store: the bound methods that used to
// fail for good answer with the defaults (or the other programs), the page
// gets one notice per record and the event's listener is cued for each.
TEST_F(BootstrapTest, DamagedRecordsAreSetAsideAndTheBoundMethodsAnswer) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  auto browser = [&](const char* name) {
    const fs::path p = bin / name;
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  std::string chromeID;
  {
    auto api = BuildBackend(cfg_, memoryStore());
    ASSERT_TRUE(api) << api.error().message();
    ASSERT_TRUE((*api)->SaveSettings(ctx_, 20000, 50));
    for (const char* name : {"google-chrome", "firefox"}) {
      auto imported = (*api)->ImportProgram(ctx_, backend::ImportProgramRequest{browser(name)});
      ASSERT_TRUE(imported) << imported.error().message();
      if (std::string_view(name) == "google-chrome") chromeID = (*imported)["id"].get<std::string>();
    }
  }
  damageOneByte(dir_ / "ostrel-test" / "settings.db", "settings", "app", "\"start_port\"", ';');
  damageOneByte(dir_ / "ostrel-test" / "program_proxy.db", "program_proxy", chromeID, "\"AddedAt\":", 'x');

  auto built = BuildBackend(cfg_, memoryStore());
  ASSERT_TRUE(built) << built.error().message();
  std::shared_ptr<backend::API> api(std::move(*built));
  int cues = 0;
  api->onStoreNotice([&cues] { ++cues; });
  backend::Dispatcher d(api);
  auto call = [&](std::string_view method, std::string_view arg = "") -> nlohmann::json {
    auto r = d.Call(method, arg);
    EXPECT_TRUE(r) << method << ": " << r.error().message();
    return r ? nlohmann::json::parse(*r) : nlohmann::json();
  };

  EXPECT_EQ(call("GetSettings")["start_port"], 10000);
  EXPECT_EQ(call("DetectForwardPorts")["start_port"], 10000);
  EXPECT_EQ(call("SaveSettings", R"({"start_port":30000,"port_count":5})")["start_port"], 30000);
  EXPECT_EQ(call("SaveNetworkSettings", R"({"mode":"auto"})")["mode"], "auto");
  EXPECT_EQ(call("DetectForwardPorts")["end_port"], 30004);
  const auto programs = call("ListPrograms")["results"];
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0]["name"], "firefox");
  EXPECT_EQ(call("ImportProgram", R"({"exe_path":")" + browser("google-chrome") + R"("})")["name"], "chrome");

  const auto notices = call("TakeStoreNotices")["results"];
  ASSERT_EQ(notices.size(), 2u) << notices.dump();
  EXPECT_EQ(notices[0]["file"], "settings.db");
  EXPECT_EQ(notices[0]["key"], "app");
  EXPECT_TRUE(notices[0]["backup_key"].get<std::string>().starts_with("damaged:app:")) << notices.dump();
  EXPECT_EQ(notices[1]["file"], "program_proxy.db");
  EXPECT_EQ(notices[1]["key"], chromeID);
  EXPECT_EQ(cues, 2);
  EXPECT_EQ(call("TakeStoreNotices")["results"].size(), 0u);
}

TEST_F(BootstrapTest, CredentialProvider) {
  auto authClient = std::make_shared<infra::ostrelapi::AuthClient>("http://127.0.0.1:1", std::chrono::seconds(2));
  auto auth = std::make_shared<service::AuthService>(authClient, store_);
  auto provide = makeCredentialProvider(auth, authClient);

  // No session: empty and no error, so the dialer falls back.
  auto none = provide(ctx_);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->user.empty());
  EXPECT_TRUE(none->password.empty());

  domain::auth::Session s;
  s.Email = "a@example.com";
  s.Token = "tok";
  s.ProxyUsername = " gwuser ";
  s.ProxyPassword = " gwpass ";
  ASSERT_TRUE(store_->Save(ctx_, s));
  auto own = provide(ctx_);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->user, "gwuser");
  EXPECT_EQ(own->password, "gwpass");

  // A missing password sends the token to the service; here it is refused,
  // which shows the provider asked it.
  s.ProxyPassword = "";
  ASSERT_TRUE(store_->Save(ctx_, s));
  auto loaded = provide(ctx_);
  EXPECT_FALSE(loaded);

  // No password and a blank token: empty again.
  s.Token = "  ";
  ASSERT_TRUE(store_->Save(ctx_, s));
  auto blank = provide(ctx_);
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->user.empty());
}

}  // namespace
}  // namespace ostrel::bootstrap
