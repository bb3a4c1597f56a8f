// The bound methods through the dispatcher over everything BuildBackend wires,
// against the stand-in service: sign-in, forwards that really relay, the
// network switch moving them, the program registry and the sign-out teardown.
// The session lives in memory instead of the system keyring.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "../../sim/sim_process.h"
#include "backend/dispatcher.h"
#include "bootstrap/bootstrap.h"
#include "storage/keyring/memory_session_store.h"
#include "support/child_process.h"

namespace ostrel::backend {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Holds host:port until destroyed, without listening.
class BoundSocket {
 public:
  // The constructor reports nothing itself: callers must check ok() before relying on the port
  // being held. The socket ends up listening with a backlog of 1, though nothing ever accepts from
  // it.
  BoundSocket(const char* ip, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    // The && chain stops at the first failure, so bind is never tried on a descriptor of -1. If
    // bind or listen fails, the descriptor stays open until the destructor closes it.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// googletest builds a new fixture for each test, so no test sees another's session, forwards or
// settings. Tests talk to the backend through call(), which turns success and failure alike into
// JSON, and errorOf() tells the two apart.
class FacadeSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-facade-sim-" + std::to_string(::getpid()));
    // The name depends on the process id alone, so tests of one process share the path. Clearing
    // it first keeps databases left by an aborted run out of this one.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "home");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("OSTREL_EXTRA_CA_FILE", sim_.caFile().c_str(), 1);
    config::Config cfg;
    cfg.APIBaseURL = sim_.api() + "/";
    cfg.IPPoolQueryBaseURL = sim_.api();
    cfg.IPPoolRegionBaseURL = sim_.api();
    cfg.UpstreamAddr = sim_.gateway();
    cfg.KeyringService = "ostrel-facade-test";
    // The factory ignores both names and hands out the fixture's own store. A test can therefore
    // change the session through sessions_ without the backend being told.
    auto api = bootstrap::BuildBackend(cfg, [this](const std::string&, const std::string&) { return sessions_; });
    ASSERT_TRUE(api) << api.error().message();
    d_ = std::make_unique<Dispatcher>(std::shared_ptr<API>(std::move(*api)));
  }
  void TearDown() override {
    // The dispatcher goes first, and its hold on the backend with it, before the directory with
    // the databases is deleted. After a failed SetUp d_ is null and the reset does nothing.
    d_.reset();
    ::unsetenv("OSTREL_EXTRA_CA_FILE");
    fs::remove_all(dir_);
  }

  // The decoded result, or {"error": text}.
  Json call(std::string_view method, const Json& arg = Json::object()) {
    auto r = d_->Call(method, arg.dump());
    if (!r) return Json{{"error", r.error().message()}};
    return Json::parse(*r);
  }
  // An empty string means no error. The object check comes first because some methods answer with
  // an array or null.
  static std::string errorOf(const Json& j) { return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : ""; }

  void signIn() {
    auto in = call("Login", {{"email", "demo@ostrel.test"}, {"password", "ostrel-demo"}});
    // A fatal assertion in a helper returns from the helper alone, so the calling test runs on
    // after a failed sign-in.
    ASSERT_EQ(in["authenticated"], true) << in.dump();
  }
  // The first `n` sessions of the pool.
  std::vector<Json> poolRows(int n) {
    auto page = call("QueryIPPool", {{"page", 1}, {"page_size", n}});
    EXPECT_EQ(errorOf(page), "");
    // After a failed query "results" is missing: indexing adds it as null, whose range is empty.
    // The caller then gets no rows, so tests assert the count before indexing.
    return std::vector<Json>(page["results"].begin(), page["results"].end());
  }
  Json forward(const Json& row, int64_t port) {
    return call("CreateForward", {{"session", row["session"]},
                                  {"exit_ip", row["ip"]},
                                  {"country", row["country_short"]},
                                  {"local_port", port},
                                  {"source", "ip_pool"}});
  }
  // Whether a GET through the forward as an HTTP proxy reaches the target.
  bool relays(const std::string& proxyHost, int64_t port) {
    auto r = simtest::curl({"--max-time", "10", "-x", "http://" + proxyHost + ":" + std::to_string(port),
                            "http://127.0.0.1:" + std::to_string(target_.port()) + "/"});
    // The body is compared as well because curl also exits with 0 when a proxy answers with an
    // HTTP error page.
    return r.exitCode == 0 && r.body == "target-ok";
  }

  simtest::SimProcess sim_;
  simtest::TargetServer target_;
  fs::path dir_;
  std::shared_ptr<storage::keyring::MemorySessionStore> sessions_ =
      std::make_shared<storage::keyring::MemorySessionStore>();
  std::unique_ptr<Dispatcher> d_;
};

TEST_F(FacadeSimTest, SignedOutMethodsWorkAndGatedOnesRefuse) {
  for (const char* gated : {"QueryIPPool", "QueryIPPoolOptions", "QueryMyIPs", "QueryMyIPCountries", "GetBalance",
                            "CreateForward", "BatchCreateForwards"}) {
    EXPECT_EQ(errorOf(call(gated)), "not authenticated") << gated;
  }
  EXPECT_EQ(call("GetSession").dump(), R"({"authenticated":false})");
  EXPECT_FALSE(call("QueryIPPoolRegions")["results"].empty());
  EXPECT_EQ(call("GetSettings")["start_port"], 10000);
  EXPECT_TRUE(call("ListNetworkInterfaces").is_array());
  EXPECT_EQ(call("ListForwards").dump(), R"({"results":[]})");
  EXPECT_EQ(call("ListPrograms").dump(), R"({"results":[]})");
  EXPECT_EQ(call("ListProgramRuns").dump(), R"({"results":[]})");
  EXPECT_EQ(call("DetectForwardPorts")["start_port"], 10000);
  // A blank id is an error, while an unknown one, as the next call shows, succeeds with null.
  EXPECT_EQ(errorOf(call("StopProgram", {{"program_id", " "}})), "ERR_CODE:PROGRAM_NOT_FOUND");
  EXPECT_EQ(call("StopProgram", {{"program_id", "nope"}}).dump(), "null") << "nothing of it runs";
  // Empty braces make a null Json here, so the method receives the text null and not {}.
  EXPECT_EQ(errorOf(call("StopProgramRun", {})), "ERR_CODE:PROGRAM_NOT_FOUND");
  EXPECT_EQ(errorOf(call("StartProgram", {{"program_id", "nope"}, {"proxy_server", "127.0.0.1:1"}})),
            "ERR_CODE:PROGRAM_NOT_FOUND");
  EXPECT_EQ(errorOf(call("ClearProgramCache", {{"program_id", "nope"}})), "ERR_CODE:PROGRAM_NOT_FOUND");
  EXPECT_EQ(errorOf(call("ImportProgram", {{"exe_path", "/tmp/launch.sh"}})), "ERR_CODE:PROGRAM_ONLY_EXE");
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // cause after it open.
  EXPECT_EQ(errorOf(call("ReleaseForward", {{"local_port", 10001}})).rfind("release forward failed: ", 0), 0u);
}

TEST_F(FacadeSimTest, ForwardsRelayMoveWithTheNetworkAndEndWithTheSession) {
  const int64_t first = testing::freePort() > 65000 ? 40000 : testing::freePort();
  // Five ports from the start: with 40000 the range is 40000 to 40004, and the second forward
  // below takes the last one, first + 4.
  ASSERT_EQ(errorOf(call("SaveSettings", {{"start_port", first}, {"port_count", 5}})), "");
  auto loop = call("SaveNetworkSettings", {{"mode", "loopback"}});
  ASSERT_EQ(loop["ipv4"], "127.0.0.1") << loop.dump();
  signIn();
  auto rows = poolRows(2);
  ASSERT_EQ(rows.size(), 2u);

  auto a = forward(rows[0], first);
  auto b = forward(rows[1], first + 4);
  ASSERT_EQ(a["local_port"], first) << a.dump();
  ASSERT_EQ(b["local_port"], first + 4) << b.dump();
  EXPECT_EQ(a["local_ip"], "127.0.0.1");
  EXPECT_EQ(a["upstream_ok"], true);
  // The gateway accepts the session with the credentials the provider found.
  EXPECT_TRUE(relays("127.0.0.1", first));

  // Another loopback address holds the second port: free on 127.0.0.1, taken
  // for 0.0.0.0.
  BoundSocket blocker("127.0.0.2", static_cast<int>(first + 4));
  ASSERT_TRUE(blocker.ok());
  // Saving the mode already in force must leave the listeners alone, even with the blocker in
  // place.
  auto same = call("SaveNetworkSettings", {{"mode", "loopback"}});
  EXPECT_EQ(same["released_count"], 0);
  EXPECT_EQ(same["failed"].dump(), "[]");

  auto moved = call("SaveNetworkSettings", {{"mode", "all"}});
  ASSERT_EQ(errorOf(moved), "") << moved.dump();
  EXPECT_EQ(moved["ipv4"], "0.0.0.0");
  EXPECT_EQ(moved["released_count"], 2);
  EXPECT_EQ(moved["restored_count"], 1);
  EXPECT_EQ(moved["failed"].dump(),
            Json::array({{{"local_port", first + 4}, {"reason", "requested port is occupied"}}}).dump());
  auto list = call("ListForwards")["results"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["local_ip"], "0.0.0.0");
  EXPECT_EQ(list[0]["local_port"], first);
  EXPECT_EQ(list[0]["session"], rows[0]["session"]);
  // Restored without a new extraction, and still relaying.
  EXPECT_TRUE(relays("127.0.0.1", first));

  // Signing out elsewhere: the next session check takes the forward down.
  ASSERT_TRUE(sessions_->Clear(Context::background()));
  EXPECT_EQ(call("GetSession").dump(), R"({"authenticated":false})");
  EXPECT_EQ(call("ListForwards").dump(), R"({"results":[]})");
}

TEST_F(FacadeSimTest, BalanceDecidesBeforeAnythingOpens) {
  signIn();
  auto rows = poolRows(3);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(simtest::admin(sim_, "balance", R"({"surplus":2})").status, 200);
  Json items = Json::array();
  for (const auto& r : rows) items.push_back({{"session", r["session"]}, {"exit_ip", r["ip"]}});
  // Three entries against a surplus of 2 refuse the whole batch; the empty list below shows that
  // not even the two affordable ones were opened.
  EXPECT_EQ(errorOf(call("BatchCreateForwards", {{"items", items}})), "ERR_CODE:BALANCE_INSUFFICIENT");
  EXPECT_EQ(call("ListForwards").dump(), R"({"results":[]})");

  ASSERT_EQ(simtest::admin(sim_, "balance", R"({"surplus":0})").status, 200);
  EXPECT_EQ(errorOf(forward(rows[0], 0)), "ERR_CODE:BALANCE_INSUFFICIENT");
  // A 24-hour entry needs no balance.
  auto mine = call("CreateForward", {{"session", rows[0]["session"]}, {"exit_ip", rows[0]["ip"]}, {"source", "my_ip"}});
  EXPECT_EQ(errorOf(mine), "") << mine.dump();

  Json many = Json::array();
  // 101 entries are one over the limit named in the error. The surplus is still 0, so this answer
  // also shows that the size is checked before the balance.
  for (int i = 0; i < 101; ++i) many.push_back({{"session", "s" + std::to_string(i)}});
  EXPECT_EQ(errorOf(call("BatchCreateForwards", {{"items", many}})), "ERR_CODE:FORWARD_BATCH_LIMIT:100");
  EXPECT_EQ(call("Logout").dump(), "null");
  // The my_ip forward was still open before Logout, so an empty list here means signing out
  // released it.
  EXPECT_EQ(call("ListForwards").dump(), R"({"results":[]})");
}

}  // namespace
}  // namespace ostrel::backend
