// The facade over real services whose collaborators are scripted: the session
// gate, the extraction decision, the balance check and the runtime cleanup.
#include "backend/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>

#include "backend/error_codes.h"
#include "storage/keyring/memory_session_store.h"
#include "support/fake_services.h"

namespace ostrel::backend {
namespace {

namespace df = domain::forwarding;

// Signs in with "tok-<email>", or fails with `failText`.
struct ScriptedLogin : domain::auth::Client {
  Result<domain::auth::Session> Login(const Context&, const domain::auth::Credentials& c) const override {
    ++calls;
    // Recorded as received, so a test can see whether the password was altered on its way to the
    // client.
    lastPassword = c.Password;
    if (!failText.empty()) return Error(failText);
    domain::auth::Session s;
    s.Email = c.Email;
    s.Token = "tok-" + c.Email;
    s.Expire = 4102444800;
    s.Username = "alice";
    return s;
  }
  mutable std::atomic<int> calls{0};
  mutable std::string lastPassword;
  std::string failText;
};

// A test sets surplus to vary the balance. The failure is an Error rather than a text, so that it
// can carry a cause and be recognised again in the error the facade returns.
struct FakeBalance : domain::balance::Client {
  Result<domain::balance::UserBalance> Query(const Context&, std::string_view token) const override {
    ++calls;
    lastToken = std::string(token);
    if (failure) return *failure;
    return domain::balance::UserBalance{surplus, 3, 10};
  }
  mutable std::atomic<int> calls{0};
  mutable std::string lastToken;
  int64_t surplus = 5;
  std::optional<Error> failure;
};

// Raises the factory's counter when created and lowers it at the first Close, so open is the
// number of listeners alive at that moment. A second Close, from the destructor for example,
// changes nothing.
struct FakeListener : df::Listener {
  explicit FakeListener(std::atomic<int>& open) : open_(open) { ++open_; }
  ~FakeListener() override { (void)Close(); }
  Result<void> Close() override {
    if (!closed_) --open_;
    closed_ = true;
    return {};
  }
  std::atomic<int>& open_;
  bool closed_ = false;
};

// Accepts any host and port, so a forward that is refused in these tests was refused by the
// services, not by a failed bind.
struct FakeFactory : df::ListenerFactory {
  Result<std::unique_ptr<df::Listener>> Start(std::string_view, uint16_t, std::string_view) override {
    return std::unique_ptr<df::Listener>(std::make_unique<FakeListener>(open));
  }
  std::atomic<int> open{0};
};

struct FakeProbe : df::UpstreamProbe {
  df::ProbeResult Probe(const Context&) override { return {true, 12}; }
};

// Reports every requested session as extracted and none in the second list. It counts calls, not
// sessions: a batch passed in one call adds 1.
struct FakeExtractor : df::SessionExtractor {
  Result<df::ExtractResult> ExtractSessions(const Context&, std::string_view,
                                            const std::vector<std::string>& sessions) override {
    ++calls;
    return df::ExtractResult{sessions, {}};
  }
  std::atomic<int> calls{0};
};

class FacadeTest : public ::testing::Test {
 protected:
  // Real auth, balance and forwarding services over the scripted collaborators. The store stays
  // reachable through store_, so a test can sign in or out behind the facade's back.
  void SetUp() override {
    auto store = std::make_shared<storage::keyring::MemorySessionStore>();
    store_ = store;
    Services s;
    s.auth = std::make_shared<service::AuthService>(login_, store);
    s.balance = std::make_shared<service::BalanceService>(balance_);
    s.forwards = std::make_shared<service::ForwardingService>(settings_, scanner_, factory_, &probe_, &extractor_);
    api_ = std::make_unique<API>(ostrel::testing::withFakeServices(std::move(s)));
  }
  // Lets go of the API before the fixture's members are destroyed, since a closing listener still
  // writes to the counter in factory_.
  void TearDown() override { api_.reset(); }

  // Saves a session without a login, with blanks around the token and with neither expiry nor
  // username; GetSession then leaves those two members out.
  void signIn() {
    domain::auth::Session sess;
    sess.Email = "a@example.com";
    sess.Token = " tok ";
    ASSERT_TRUE(store_->Save(ctx_, sess));
  }
  // Asks for local port 0, names no port of its own, and varies just what decides about the
  // extraction.
  static CreateForwardRequest req(std::string session, std::string source, bool skip) {
    return CreateForwardRequest{session, "203.0.113.9", "US", "CA", "LA", 0, source, skip};
  }

  Context ctx_ = Context::background();
  std::shared_ptr<domain::auth::SessionStore> store_;
  std::shared_ptr<ScriptedLogin> login_ = std::make_shared<ScriptedLogin>();
  std::shared_ptr<FakeBalance> balance_ = std::make_shared<FakeBalance>();
  ostrel::testing::LoopbackRange settings_;
  ostrel::testing::EveryPortFree scanner_;
  FakeFactory factory_;
  FakeProbe probe_;
  FakeExtractor extractor_;
  std::unique_ptr<API> api_;
};

TEST_F(FacadeTest, GateRefusesSignedOutWithoutCallingServices) {
  auto created = api_->CreateForward(ctx_, req("s1", "ip_pool", false));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "not authenticated");
  auto batch = api_->BatchCreateForwards(ctx_, {req("s1", "", false)});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message(), "not authenticated");
  auto bal = api_->GetBalance(ctx_);
  ASSERT_FALSE(bal);
  EXPECT_EQ(bal.error().message(), "not authenticated");
  // Both counters are still zero after three refused calls, so the gate stands before the balance
  // query and before the opening of a listener.
  EXPECT_EQ(balance_->calls, 0);
  EXPECT_EQ(factory_.open, 0);
  // Listing needs no session.
  auto list = api_->ListForwards(ctx_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->dump(), R"({"results":[]})");
}

TEST_F(FacadeTest, ExtractionDecisionTable) {
  signIn();
  // The source decides first, with blanks and case ignored: ip_pool extracts even when skip is
  // set, my_ip and forward do not even when it is unset. For an empty or unknown source the skip
  // flag decides.
  struct Case {
    const char* source;
    bool skip;
    bool checksAndExtracts;
  };
  const Case cases[] = {
      {" IP_POOL ", true, true}, {"ip_pool", false, true}, {"my_ip", false, false}, {"Forward", false, false},
      {"", false, true},         {"", true, false},        {"other", true, false},  {"other", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counters run on through the whole table, so each row is judged by the difference it
    // makes.
    const int balanceBefore = balance_->calls, extractBefore = extractor_.calls;
    // The forwards of earlier rows stay open, so each row needs a session name of its own: s0, s1
    // and so on.
    const std::string session = "s" + std::to_string(n++);
    auto r = api_->CreateForward(ctx_, req(session, c.source, c.skip));
    ASSERT_TRUE(r) << c.source << ": " << r.error().message();
    EXPECT_EQ((*r)["session"], session);
    // The balance check and the extraction go together: a row has either one call of each or none.
    // A forward that extracts nothing does not ask for the balance.
    EXPECT_EQ(balance_->calls - balanceBefore, c.checksAndExtracts ? 1 : 0) << '"' << c.source << '"' << c.skip;
    EXPECT_EQ(extractor_.calls - extractBefore, c.checksAndExtracts ? 1 : 0) << '"' << c.source << '"' << c.skip;
  }
  EXPECT_EQ(balance_->lastToken, "tok");  // the balance query gets the token trimmed
}

TEST_F(FacadeTest, BalanceFailuresBecomeCodesAndOpenNothing) {
  signIn();
  struct Case {
    int64_t surplus;
    std::optional<Error> failure;
    std::string want;
  };
  // As the balance client reports the service's own "insufficient" reply.
  const Error refused(std::make_shared<ErrorNode>("balance query rejected: code=1001 message=余额不足 error=",
                                                  ErrBalanceInsufficient.shared()));
  // A surplus of 0 and a refusal that wraps ErrBalanceInsufficient give the same code, the latter
  // even with a surplus of 5. A failure without that cause becomes the general creation code.
  const Case cases[] = {
      {0, std::nullopt, "ERR_CODE:BALANCE_INSUFFICIENT"},
      {5, refused, "ERR_CODE:BALANCE_INSUFFICIENT"},
      {5, Error("dial tcp: connection refused"), "ERR_CODE:FORWARD_CREATE_FAILED"},
  };
  for (const auto& c : cases) {
    balance_->surplus = c.surplus;
    balance_->failure = c.failure;
    auto r = api_->CreateForward(ctx_, req("s1", "ip_pool", false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
    // The message is reduced to a code, so the original failure must stay in the chain of causes
    // for callers that need to tell what happened.
    if (c.failure) EXPECT_TRUE(is(r.error(), *c.failure)) << "the balance failure stays the cause";
  }
  // Checked after the loop, so it covers the three cases together: nothing was extracted or opened
  // for any of them.
  EXPECT_EQ(factory_.open, 0);
  EXPECT_EQ(extractor_.calls, 0);
}

TEST_F(FacadeTest, BatchLimitAndBalance) {
  signIn();
  std::vector<CreateForwardRequest> items;
  // 101 items are one more than the limit of 100 named in the error. The size is checked first, so
  // the balance is not queried for such a batch.
  for (int i = 0; i < 101; ++i) items.push_back(req("b" + std::to_string(i), "", false));
  auto tooMany = api_->BatchCreateForwards(ctx_, items);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(), "ERR_CODE:FORWARD_BATCH_LIMIT:100");
  EXPECT_EQ(balance_->calls, 0);

  // An empty batch needs no balance; the forwarding service refuses it.
  auto none = api_->BatchCreateForwards(ctx_, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "ERR_CODE:FORWARD_INVALID_SOURCE");
  EXPECT_EQ(balance_->calls, 0);

  // The balance must cover the whole batch: with a surplus of 2, three items are refused and none
  // is opened, not even the two that could be paid for.
  balance_->surplus = 2;
  items.resize(3);
  auto short3 = api_->BatchCreateForwards(ctx_, items);
  ASSERT_FALSE(short3);
  EXPECT_EQ(short3.error().message(), "ERR_CODE:BALANCE_INSUFFICIENT");
  EXPECT_EQ(factory_.open, 0);

  // The boundary case: two items against a surplus of exactly 2 are accepted.
  items.resize(2);
  auto two = api_->BatchCreateForwards(ctx_, items);
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)["success"].size(), 2u);
  EXPECT_EQ(factory_.open, 2);
}

TEST_F(FacadeTest, SignedOutSessionTearsDownForwards) {
  signIn();
  ASSERT_TRUE(api_->CreateForward(ctx_, req("s1", "my_ip", false)));
  ASSERT_TRUE(api_->CreateForward(ctx_, req("s2", "my_ip", false)));
  auto in = api_->GetSession(ctx_);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->dump(), R"({"authenticated":true,"email":"a@example.com"})");
  EXPECT_EQ(factory_.open, 2);

  // Clears the store directly, not through Logout, so nothing has told the facade to close its
  // forwards. The GetSession that follows has to notice the missing session and do it.
  ASSERT_TRUE(store_->Clear(ctx_));
  auto out = api_->GetSession(ctx_);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->dump(), R"({"authenticated":false})");
  // GetSession is thus more than a query: once it finds nobody signed in, it closes the listeners
  // and empties the list of forwards.
  EXPECT_EQ(factory_.open, 0);
  EXPECT_EQ((*api_->ListForwards(ctx_))["results"].size(), 0u);
}

TEST_F(FacadeTest, LoginGivesTheRecordAndServiceErrorsUnchanged) {
  struct Case {
    std::string email, password, failText, want;
  };
  // In the first two rows the scripted client would succeed, so the refusal comes from the
  // service's own checks: an address without @ and a password of blanks. The third passes the
  // client's text on unchanged.
  for (const auto& c : {
           Case{"nobody", "pw", "", "invalid email"},
           Case{"a@example.com", "  ", "", "invalid password"},
           Case{"a@example.com", "pw", "login failed: wrong password (code=401)", "login failed: wrong password (code=401)"},
       }) {
    login_->failText = c.failText;
    auto r = api_->Login(ctx_, LoginRequest{c.email, c.password});
    ASSERT_FALSE(r) << c.email;
    EXPECT_EQ(r.error().message(), c.want);
    // A failed login must leave no session behind; this also lets the next row start signed out.
    EXPECT_EQ((*api_->GetSession(ctx_)).dump(), R"({"authenticated":false})");
  }
  login_->failText.clear();
  // The email is trimmed before use, but the password is not: its blanks may belong to it, so the
  // client must get " p w " exactly.
  auto r = api_->Login(ctx_, LoginRequest{" a@example.com ", " p w "});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->dump(), R"({"authenticated":true,"expire":4102444800,"email":"a@example.com","username":"alice"})");
  EXPECT_EQ(login_->lastPassword, " p w ");
  // Gives the same record as the login, now read from the stored session, so expiry and username
  // have to be saved with it.
  EXPECT_EQ((*api_->GetSession(ctx_)).dump(),
            R"({"authenticated":true,"expire":4102444800,"email":"a@example.com","username":"alice"})");
}

TEST_F(FacadeTest, DetectForwardPortsOverTheConfiguredRange) {
  auto r = api_->DetectForwardPorts(ctx_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)["start_port"], 10000);
  // Both ends are included: 10000 to 10199 is 200 ports, and with every port free the list holds
  // them all.
  EXPECT_EQ((*r)["end_port"], 10199);
  ASSERT_EQ((*r)["available_ports"].size(), 200u);
  EXPECT_EQ((*r)["available_ports"][0], 10000);
  // Looks at the first key because comparing members by name would not notice a changed order.
  EXPECT_EQ(r->begin().key(), "start_port");
}

TEST(FacadeRecords, NetworkInterfacesAndDetectedPorts) {
  // This response is a bare array, without the results object that wraps the other lists, so an
  // empty one is [].
  EXPECT_EQ(networkInterfacesResponse({}).dump(), "[]");
  domain::settings::NetworkInterface n;
  n.ID = "if:2";
  n.Mode = "manual";
  n.Name = "eth0";
  n.IPv4 = "192.168.1.5";
  n.SubnetMask = "255.255.255.0";
  n.Gateway = "192.168.1.1";
  n.IsDefault = true;
  EXPECT_EQ(networkInterfacesResponse({n, domain::settings::NetworkInterface{}}).dump(),
            R"([{"id":"if:2","mode":"manual","name":"eth0","ipv4":"192.168.1.5","subnet_mask":"255.255.255.0",)"
            R"("gateway":"192.168.1.1","is_default":true,"is_selected":false},)"
            R"({"id":"","mode":"","name":"","ipv4":"","subnet_mask":"","gateway":"","is_default":false,)"
            R"("is_selected":false}])");
  // 20001 lies in the range but not in the list: the response writes the free ports as given and
  // does not fill the gap.
  EXPECT_EQ(detectForwardPortsResponse({20000, 20002}, {20000, 20002}).dump(),
            R"({"start_port":20000,"end_port":20002,"available_ports":[20000,20002]})");
  EXPECT_EQ(detectForwardPortsResponse({0, 0}, {}).dump(), R"({"start_port":0,"end_port":0,"available_ports":[]})");
}

TEST(FacadeRecords, ForwardResponseMembersInOrder) {
  // The counters get different values, so that a swap shows. The JSON names differ from the fields
  // in places: OpenConnections becomes active_connections and ConnectionsServed total_connections.
  // State and City stay unset and are written as "".
  df::Record r;
  r.Session = "s";
  r.LocalIP = "127.0.0.1";
  r.LocalPort = 10001;
  r.ExitIP = "203.0.113.9";
  r.Country = "US";
  r.Listening = true;
  r.LatencyMS = 12;
  r.OpenConnections = 2;
  r.ConnectionsServed = 5;
  r.BytesSent = 100;
  r.BytesReceived = 200;
  EXPECT_EQ(forwardResponse(r).dump(),
            R"({"session":"s","local_ip":"127.0.0.1","local_port":10001,"exit_ip":"203.0.113.9",)"
            R"("country":"US","state":"","city":"","listening":true,"upstream_ok":false,"in_use":false,)"
            R"("latency_ms":12,"active_connections":2,"total_connections":5,"bytes_sent":100,"bytes_received":200})");
  // An empty record counts as eligible: eligible starts out true and the reason is "", so code
  // that rules a network out must set it to false.
  EXPECT_EQ(localNetworkResponse({}).dump(),
            R"({"ip":"","country":"","country_code":"","eligible":true,"not_eligible_reason":"","source":""})");
}

}  // namespace
}  // namespace ostrel::backend
