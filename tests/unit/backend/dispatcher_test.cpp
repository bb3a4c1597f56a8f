// The dispatcher over a facade with inert services: routing, argument
// decoding before the facade, result and failure texts, the log of failures
// and the request context.
#include "backend/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "storage/keyring/memory_session_store.h"
#include "support/fake_services.h"
#include "support/log_capture.h"

namespace ostrel::backend {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace df = domain::forwarding;

class DispatcherTest : public ::testing::Test {
 protected:
  std::string call(std::string_view method, std::string_view arg) {
    auto r = d.Call(method, arg);
    return r ? "ok " + *r : "err " + r.error().message();
  }
  Dispatcher d{std::make_shared<API>(ostrel::testing::withFakeServices())};
};

TEST_F(DispatcherTest, AnswersPerMethodAndArgument) {
  struct Case {
    std::string method, arg, want;
  };
  const std::string notObject = "err invalid request: body must be a JSON object";
  for (const auto& c : {
           Case{"Nope", "{}", "err unknown method \"Nope\""},
           Case{"createForward", "{}", "err unknown method \"createForward\""},
           Case{"", "", "err unknown method \"\""},
           Case{"a\"b", "", "err unknown method \"a\\\"b\""},
           // Decoding fails before the facade is reached.
           Case{"CreateForward", "[1]", notObject},
           Case{"CreateForward", "{\"local_port\":\"1\"}", "err invalid request: \"local_port\" must be an integer"},
           Case{"CreateForward", std::string(100, '['), "err invalid request: nesting deeper than 64 levels"},
           Case{"BatchCreateForwards", "{\"items\":7}", "err invalid request: \"items\" must be a list"},
           Case{"ReleaseForward", "\"80\"", notObject},
           Case{"ReleaseForward", "{\"local_port\":1e30}", "err invalid request: \"local_port\" is out of range"},
           Case{"SaveSettings", "{\"start_port\":{}}", "err invalid request: \"start_port\" must be an integer"},
           // A decoded request reaches the facade, whose text comes back unchanged.
           Case{"CreateForward", "{}", "err not authenticated"},
           Case{"CreateForward", "", "err not authenticated"},
           Case{"BatchCreateForwards", "{\"items\":[{},{}]}", "err not authenticated"},
           Case{"ReleaseForward", "{\"local_port\":5}", "err release forward failed: forward record not found"},
           Case{"GetBalance", "", "err not authenticated"},
           Case{"GetSession", "", "ok {\"authenticated\":false}"},
           Case{"Login", "{\"email\":\"a@b.c\",\"password\":1}", "err invalid request: \"password\" must be a string"},
           Case{"Login", "[\"a@b.c\",\"pw\"]", notObject},
           Case{"Login", "{\"email\":\"a@b.c\",\"password\":\"pw\"}", "err offline"},
           Case{"QueryIPPool", "{\"page\":\"2\"}", "err invalid request: \"page\" must be an integer"},
           Case{"QueryIPPool", "{\"page\":2}", "err not authenticated"},
           Case{"QueryIPPoolOptions", "{\"facet\":[]}", "err invalid request: \"facet\" must be a string"},
           Case{"QueryMyIPs", "{\"is_online\":\"1\"}", "err invalid request: \"is_online\" must be true, false or null"},
           Case{"QueryMyIPs", "{\"is_online\":null}", "err not authenticated"},
           Case{"QueryMyIPCountries", "true", notObject},
           Case{"QueryIPPoolRegions", "{]", "err query ip pool regions failed: offline"},
           Case{"ListNetworkInterfaces", "",
                R"j(ok [{"id":"all","mode":"all","name":"All Interfaces (0.0.0.0)","ipv4":"0.0.0.0","subnet_mask":"",)j"
                R"j("gateway":"","is_default":false,"is_selected":false},{"id":"loopback","mode":"loopback",)j"
                R"j("name":"Local Loopback (127.0.0.1)","ipv4":"127.0.0.1","subnet_mask":"255.0.0.0","gateway":"",)j"
                R"j("is_default":false,"is_selected":true}])j"},
           Case{"DetectForwardPorts", "[", R"j(ok {"start_port":10000,"end_port":10999,"available_ports":[]})j"},
           Case{"SaveNetworkSettings", "{\"mode\":[\"all\"]}", "err invalid request: \"mode\" must be a string"},
           Case{"SaveNetworkSettings", "{\"mode\":\"all\"}",
                R"j(ok {"mode":"all","interface_id":"all","name":"All Interfaces (0.0.0.0)","ipv4":"0.0.0.0",)j"
                R"j("subnet_mask":"","gateway":"","released_count":0,"restored_count":0,"failed":[]})j"},
           Case{"ImportProgram", "{\"exe_path\":5}", "err invalid request: \"exe_path\" must be a string"},
           Case{"ImportProgram", "{\"exe_path\":\"/usr/bin/chromium\"}", "err ERR_CODE:PROGRAM_IMPORT_FAILED"},
           Case{"StartProgram", "{\"local_port\":1e30}", "err invalid request: \"local_port\" is out of range"},
           Case{"StartProgram", "{\"local_port\":99999999999}", "err ERR_CODE:PROGRAM_NOT_FOUND"},
           Case{"StopProgram", "[]", notObject},
           Case{"StopProgramRun", "{}", "err ERR_CODE:PROGRAM_NOT_FOUND"},
           Case{"ClearProgramCache", "{}", "err ERR_CODE:PROGRAM_NOT_FOUND"},
           Case{"DeleteProgram", "{\"id\":\"x\"}", "err delete program failed: program not found"},
           Case{"ListPrograms", "", "ok {\"results\":[]}"},
           Case{"ListProgramRuns", "", "ok {\"results\":[]}"},
           Case{"AutoImportPrograms", "", R"(ok {"imported":[],"skipped":null})"},
           // Methods without a request ignore whatever argument came.
           Case{"ListForwards", "{not json", "ok {\"results\":[]}"},
           Case{"ListForwards", "[]", "ok {\"results\":[]}"},
           Case{"Logout", "", "ok null"},
           Case{"Logout", "42", "ok null"},
       }) {
    EXPECT_EQ(call(c.method, c.arg), c.want) << c.method << " " << c.arg;
  }
}

// The facade's record comes back as its JSON text, members in order.
TEST_F(DispatcherTest, LocalNetworkIsTheFacadeRecordEvenWhenNothingAnswers) {
  auto r = d.Call("GetLocalNetwork", "ignored");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, localNetworkResponse(domain::localnetwork::Info{}).dump());
  EXPECT_EQ(nlohmann::ordered_json::parse(*r).begin().key(), "ip");
}

// Records the stores set aside wait until the page takes them, each once;
// every arrival calls the listener (the shells' "store:notice" event).
TEST(StoreNoticesTest, TakenOnceInOrderWithTheListenerCalledPerArrival) {
  auto notices = std::make_shared<StoreNotices>();
  Services s;
  s.storeNotices = notices;
  auto api = std::make_shared<API>(ostrel::testing::withFakeServices(std::move(s)));
  Dispatcher d(api);
  int cues = 0;
  api->onStoreNotice([&cues] { ++cues; });
  EXPECT_EQ(*d.Call("TakeStoreNotices", ""), R"({"results":[]})");
  notices->add({"settings.db", "settings", "app", "damaged:app:20231114T221320Z", 1700000000});
  notices->add({"program_proxy.db", "program_proxy", "id-\x01", "damaged:id-\x01:20231114T221320Z", 1700000000});
  EXPECT_EQ(cues, 2);
  EXPECT_EQ(*d.Call("TakeStoreNotices", "ignored"),
            R"({"results":[{"file":"settings.db","bucket":"settings","key":"app",)"
            R"("backup_key":"damaged:app:20231114T221320Z","set_aside_at":1700000000},)"
            R"({"file":"program_proxy.db","bucket":"program_proxy","key":"id-\u0001",)"
            R"("backup_key":"damaged:id-\u0001:20231114T221320Z","set_aside_at":1700000000}]})");
  EXPECT_EQ(*d.Call("TakeStoreNotices", ""), R"({"results":[]})");
}

TEST(StoreNoticesTest, KeepsTheNewestWhenNobodyTakesThem) {
  StoreNotices notices;
  for (size_t i = 0; i < StoreNotices::kMaxWaiting + 5; ++i) notices.add({"f", "b", std::to_string(i), "k", 0});
  auto taken = notices.take();
  ASSERT_EQ(taken.size(), StoreNotices::kMaxWaiting);
  EXPECT_EQ(taken.front().key, "5");
  EXPECT_TRUE(notices.take().empty());
}

TEST_F(DispatcherTest, KnowsTheWiredMethodsOnly) {
  const std::vector<std::string> want = {
      "AutoImportPrograms", "BatchCreateForwards", "ClearProgramCache",   "CreateForward",
      "DeleteProgram",      "DetectForwardPorts",  "GetBalance",          "GetLocalNetwork",
      "GetSession",         "GetSettings",         "ImportProgram",       "ImportProgramByDialog",
      "ListForwards",       "ListNetworkInterfaces", "ListProgramRuns",   "ListPrograms",
      "Login",              "Logout",              "QueryIPPool",         "QueryIPPoolOptions",
      "QueryIPPoolRegions", "QueryMyIPCountries",  "QueryMyIPs",          "ReleaseForward",
      "SaveNetworkSettings", "SaveSettings",       "StartProgram",        "StopProgram",
      "StopProgramRun",     "TakeStoreNotices"};
  EXPECT_EQ(d.Methods(), want);
  for (const auto& m : want) EXPECT_TRUE(d.HasMethod(m)) << m;
  EXPECT_FALSE(d.HasMethod("CheckUpdate"));
  EXPECT_FALSE(d.HasMethod("startup"));
  EXPECT_FALSE(d.HasMethod("requestContext"));
}

struct ScriptedDialog : FileDialog {
  Result<std::string> OpenProgram(const Context& ctx) override {
    seen = ctx;
    if (!failText.empty()) return Error(failText);
    return path;
  }
  std::string path, failText;
  std::optional<Context> seen;
};

TEST_F(DispatcherTest, ProgramDialogCancelledOrFailingImportsNothing) {
  EXPECT_EQ(call("ImportProgramByDialog", ""), "err file dialog not available");

  auto dialog = std::make_shared<ScriptedDialog>();
  d.setFileDialog(dialog);
  Context shell = Context::withCancel(Context::background());
  d.setStartupContext(shell);
  EXPECT_EQ(call("ImportProgramByDialog", ""), "err no file selected");
  ASSERT_TRUE(dialog->seen.has_value());
  shell.cancel();
  EXPECT_TRUE(dialog->seen->cancelled()) << "the dialog runs with the shell's context";

  dialog->failText = "dialog broke";
  EXPECT_EQ(call("ImportProgramByDialog", ""), "err dialog broke");

  // A chosen file goes on to the import, whose failure is mapped.
  dialog->failText.clear();
  dialog->path = "/opt/google/chrome/chrome";
  EXPECT_EQ(call("ImportProgramByDialog", ""), "err ERR_CODE:PROGRAM_IMPORT_FAILED");
}

TEST_F(DispatcherTest, AddedMethodsAnswerButNeverReplaceBoundOnes) {
  std::string seenArg;
  ASSERT_TRUE(d.addMethod("GetAppVersion", [&seenArg](const Context&, std::string_view arg) -> Result<nlohmann::ordered_json> {
    seenArg = std::string(arg);
    return nlohmann::ordered_json("1.0.8");
  }));
  EXPECT_EQ(call("GetAppVersion", "x"), "ok \"1.0.8\"");
  EXPECT_EQ(seenArg, "x");
  EXPECT_TRUE(d.HasMethod("GetAppVersion"));

  auto never = [](const Context&, std::string_view) -> Result<nlohmann::ordered_json> { return Error("replaced"); };
  EXPECT_FALSE(d.addMethod("GetAppVersion", never));
  EXPECT_FALSE(d.addMethod("Login", never));
  EXPECT_FALSE(d.addMethod("ImportProgramByDialog", never));
  EXPECT_EQ(call("GetAppVersion", ""), "ok \"1.0.8\"");
  EXPECT_EQ(call("Login", "{\"email\":\"a\",\"password\":\"b\"}"), "err invalid email");
}

TEST_F(DispatcherTest, RequestContextIsBackgroundUntilTheStartupHookStoresOne) {
  Context before = d.requestContext();
  EXPECT_FALSE(before.deadline().has_value());
  EXPECT_FALSE(before.done());

  Context shell = Context::withCancel(Context::background());
  d.setStartupContext(shell);
  Context after = d.requestContext();
  EXPECT_FALSE(after.done());
  shell.cancel();
  EXPECT_TRUE(after.cancelled());
  EXPECT_FALSE(before.cancelled());
}

TEST_F(DispatcherTest, ConcurrentCallsEachGetTheirOwnAnswer) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const bool bad = (i + t) % 2 == 0;
        auto r = d.Call("ReleaseForward", bad ? "{\"local_port\":[]}" : "{\"local_port\":1}");
        const std::string want = bad ? "invalid request: \"local_port\" must be an integer"
                                     : "release forward failed: forward record not found";
        if (r || r.error().message() != want) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Every bind fails with the same cause.
struct RefusingBind : df::ListenerFactory {
  explicit RefusingBind(Error why) : why_(std::move(why)) {}
  Result<std::unique_ptr<df::Listener>> Start(std::string_view, uint16_t, std::string_view) override { return why_; }
  Error why_;
};

// A signed-in user whose forwards cannot bind.
class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sessions = std::make_shared<storage::keyring::MemorySessionStore>();
    domain::auth::Session session;
    session.Email = "a@example.com";
    session.Token = "tok-secret";
    ASSERT_TRUE(sessions->Save(Context::background(), session));
    Services s;
    s.auth = std::make_shared<service::AuthService>(nullptr, sessions);
    s.forwards = std::make_shared<service::ForwardingService>(settings_, scanner_, factory_, nullptr, nullptr);
    d_ = std::make_unique<Dispatcher>(std::make_shared<API>(ostrel::testing::withFakeServices(std::move(s))));
  }
  void TearDown() override { d_.reset(); }

  const Error bindRefused_{"listen tcp 127.0.0.1:10005: bind: address already in use"};
  ostrel::testing::LoopbackRange settings_;
  ostrel::testing::EveryPortFree scanner_;
  RefusingBind factory_{bindRefused_};
  std::unique_ptr<Dispatcher> d_;
};

// The page gets the code text it always got; inside the program the failure
// keeps its cause, and the log names the method and the cause, once.
TEST_F(FailureTest, CodedFailureKeepsItsCauseForTheProgramAndTheLog) {
  struct Case {
    const char* arg;
    std::string want;
    const Error* sentinel;
  };
  const Case cases[] = {
      {R"({"session":"s1","exit_ip":"203.0.113.9","local_port":10005,"source":"my_ip"})",
       "ERR_CODE:FORWARD_PORT_OCCUPIED", &df::ErrPortOccupied},
      {R"({"session":"s1","exit_ip":"203.0.113.9","source":"my_ip"})", "ERR_CODE:FORWARD_PORT_UNAVAILABLE",
       &df::ErrPortUnavailable},
  };
  for (const auto& c : cases) {
    ostrel::testing::LogCapture logs;
    auto r = d_->Call("CreateForward", c.arg);
    ASSERT_FALSE(r) << c.arg;
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_TRUE(is(r.error(), *c.sentinel)) << c.want;
    EXPECT_TRUE(is(r.error(), bindRefused_)) << c.want;
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u) << logs.joined();
    EXPECT_THAT(lines[0], HasSubstr("CreateForward"));
    EXPECT_THAT(lines[0], HasSubstr(c.want));
    EXPECT_THAT(lines[0], HasSubstr(bindRefused_.message()));
  }
}

struct LeakyPool : domain::ippool::Client {
  Result<domain::ippool::QueryResult> Query(const Context&, std::string_view,
                                            const domain::ippool::QueryFilter&) const override {
    return Error("unused");
  }
  Result<domain::ippool::OptionResult> QueryOptions(const Context&, std::string_view,
                                                    const domain::ippool::OptionFilter&) const override {
    return Error("unused");
  }
  Result<domain::ippool::RegionResult> QueryRegions(const Context&) const override {
    return Error(R"(GET https://pool:hunter2@pool.example/regions: parse: x; body={"token":"tok-secret","passwd":"pw-secret"})");
  }
};

// Causes carry addresses and reply excerpts; their secrets stay out of the log.
TEST(DispatcherLogTest, FailuresAreLoggedWithSecretsMasked) {
  Services s;
  s.ipPool = std::make_shared<service::IPPoolService>(std::make_shared<LeakyPool>());
  Dispatcher d(std::make_shared<API>(ostrel::testing::withFakeServices(std::move(s))));
  ostrel::testing::LogCapture logs;
  auto r = d.Call("QueryIPPoolRegions", "");
  ASSERT_FALSE(r);
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u) << logs.joined();
  EXPECT_THAT(lines[0], HasSubstr("QueryIPPoolRegions"));
  EXPECT_THAT(lines[0], HasSubstr("https://pool:xxxxx@pool.example/regions"));
  for (const char* secret : {"hunter2", "tok-secret", "pw-secret"}) EXPECT_THAT(lines[0], Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace ostrel::backend
