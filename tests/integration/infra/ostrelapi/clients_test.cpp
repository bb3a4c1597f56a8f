// The four clients against the stand-in service: happy paths, the exact
// request lines, failure texts and tracing.
#include <gmock/gmock.h>

#include "common/strings.h"
#include "domain/auth/errors.h"
#include "infra/ostrelapi/auth_client.h"
#include "infra/ostrelapi/balance_client.h"
#include "infra/ostrelapi/ippool_client.h"
#include "infra/ostrelapi/myip_client.h"
#include "integration/infra/ostrelapi/remote_fixture.h"

namespace ostrel::remotetest {
namespace {

using infra::ostrelapi::AuthClient;
using infra::ostrelapi::BalanceClient;
using infra::ostrelapi::IPPoolClient;
using infra::ostrelapi::MyIPClient;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs `fn` with tracing on and returns what it wrote to standard output.
template <typename Fn>
std::string traced(Fn fn, const char* httpSwitch = "1") {
  // The value is a parameter because the client accepts more than "1": the sign-in test passes "
  // TRUE " and still expects a trace.
  setenv("OSTREL_DEBUG_HTTP", httpSwitch, 1);
  ::testing::internal::CaptureStdout();
  fn();
  // Switched off again so that calls outside traced() add nothing to the output.
  unsetenv("OSTREL_DEBUG_HTTP");
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(RemoteTest, SignInPicksPreferredSubAccountAndTracesWithSecretsMasked) {
  // The extra slashes have to be dropped: the URLs expected below have a single slash after the
  // base.
  AuthClient auth(sim.api() + "//", kTimeout);
  // The result needs a value before the lambda assigns the real one. Should the lambda not assign
  // it, the assertion prints "not run".
  Result<domain::auth::Session> s = Error("not run");
  std::string out = traced([&] { s = auth.Login(ctx, {kEmail, kPassword}); }, " TRUE ");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Email, kEmail);
  // These two come from the second request, auth.user_sub, which Login sends after the sign-in
  // itself. They are what the gateway expects, not the account's email and password.
  EXPECT_EQ(s->ProxyUsername, "demo_main");
  EXPECT_EQ(s->ProxyPassword, "ostrel-gw");
  EXPECT_GT(s->Expire, 0);
  EXPECT_EQ(s->Username, "");
  ASSERT_FALSE(s->Token.empty());

  EXPECT_THAT(out, HasSubstr("[ostrelapi] api=auth.login method=POST url=" + sim.api() + "/auth/client/login/\n"));
  // The query string is compared whole: its keys are in alphabetical order, and parameters without
  // a value are still sent.
  EXPECT_THAT(out, HasSubstr("[ostrelapi] api=auth.user_sub method=GET url=" + sim.api() +
                             "/user/sub/?bid=&page=1&page_size=999&utm_i=&utm_t=\n"));
  EXPECT_THAT(out, HasSubstr("[ostrelapi] api=auth.login status=200 body={"));
  EXPECT_THAT(out, HasSubstr("[ostrelapi] api=auth.user_sub status=200 body={"));
  EXPECT_THAT(out, HasSubstr("\"token\":\"******\""));
  EXPECT_THAT(out, HasSubstr("\"passwd\":\"******\""));
  // The masked fields above could still leak elsewhere in the trace, so the whole output is
  // searched for the token and both passwords.
  EXPECT_THAT(out, Not(HasSubstr(s->Token)));
  EXPECT_THAT(out, Not(HasSubstr("ostrel-gw")));
  EXPECT_THAT(out, Not(HasSubstr(kPassword)));
}

TEST_F(RemoteTest, SignInRefusals) {
  AuthClient auth(sim.api(), kTimeout);
  auto wrong = auth.Login(ctx, {kEmail, "nope"});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(is(wrong.error(), domain::auth::ErrInvalidCredentials));

  struct Case {
    // want is the beginning of the error text and stage the name the trace gives to the failing
    // step. A fault with just code 401 means wrong credentials, while HTTP status 401 with code 0
    // is reported as a failed request.
    std::string endpoint, fault, want, stage;
  } cases[] = {
      {"auth.login", R"({"code":401})", "invalid credentials", "invalid_credentials"},
      {"auth.login", R"({"status":401,"code":0})", "login request failed: status=401 code=0 msg=", "reject_http_status"},
      {"auth.login", R"({"code":7,"message":"busy"})", "login rejected: code=7 msg=busy", "reject_business_code"},
      {"auth.login", R"({"code":"200"})", "parse login response: ", "parse_response"},
      {"auth.user_sub", R"({"code":5,"message":"x"})", "load proxy credentials: user sub rejected: code=5 error=x",
       "load_proxy_credentials"},
      {"auth.user_sub", R"({"status":503,"code":0})",
       "load proxy credentials: user sub request failed: status=503 code=0 error=", "reject_http_status"},
  };
  for (const auto& c : cases) {
    fault(c.endpoint, c.fault);
    Result<domain::auth::Session> s = Error("not run");
    std::string out = traced([&] { s = auth.Login(ctx, {kEmail, kPassword}); });
    ASSERT_FALSE(s) << c.fault;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    // Texts such as the parse error go on with details that are not fixed here.
    EXPECT_EQ(s.error().message().rfind(c.want, 0), 0u) << c.fault << " -> " << s.error().message();
    EXPECT_THAT(out, HasSubstr(" stage=" + c.stage + " error=")) << c.fault;
    // These faults have no "times" and would stay active. A leftover auth.login fault would stop
    // the auth.user_sub cases before their request.
    simtest::admin(sim, "faults", "DELETE");
  }
}

TEST_F(RemoteTest, PoolOperationsSendExactQueries) {
  // The first base serves the query and option calls, the second the public region list. Both have
  // trailing slashes here that must not reach the URLs.
  IPPoolClient pool(sim.api() + "/", sim.api() + "//", kTimeout);
  std::string tok = token();
  Result<domain::ippool::QueryResult> q = Error("not run");
  // Spaces around the token are tolerated, and page 0 with size 0 becomes page 1 with size 100, as
  // the request line and the result both show.
  std::string out = traced([&] { q = pool.Query(ctx, " " + tok + " ", {"", "", "", "", 0, 0}); });
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(out, "[ostrelapi] api=ippool.query method=GET url=" + sim.api() +
                     "/rrp/ip/query?asn=&city=&country=&page=1&page_size=100&state=\n");
  ASSERT_FALSE(q->Results.empty());
  EXPECT_EQ(q->Page, 1);
  EXPECT_EQ(q->PageSize, 100);
  EXPECT_GT(q->TotalAll, 0);
  EXPECT_FALSE(q->Results[0].Session.empty());
  EXPECT_FALSE(q->Results[0].State.empty());

  Result<domain::ippool::OptionResult> o = Error("not run");
  // The facet " Country " is trimmed and lowered to "country". Blank filters are left out of this
  // request, whereas the query above sends them empty.
  out = traced([&] { o = pool.QueryOptions(ctx, tok, {" Country ", "  ", "", "", ""}); });
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(out, "[ostrelapi] api=ippool.options method=GET url=" + sim.api() + "/rrp/ip/options?facet=country\n");
  EXPECT_EQ(o->Facet, "country");
  ASSERT_FALSE(o->Items.empty());
  EXPECT_FALSE(o->Items[0].I18n.empty());

  // Given last, the filter "a b" still comes first in the URL as asn=a+b: keys are sorted, and a
  // space is encoded as a plus sign.
  out = traced([&] { o = pool.QueryOptions(ctx, tok, {"state", "US", "", "", "a b"}); });
  EXPECT_THAT(out, HasSubstr("/rrp/ip/options?asn=a+b&country=US&facet=state\n"));

  auto isp = pool.QueryOptions(ctx, tok, {"isp", "", "", "", ""});
  ASSERT_FALSE(isp);
  EXPECT_EQ(isp.error().message(), "unsupported ip pool option facet \"isp\"");

  Result<domain::ippool::RegionResult> r = Error("not run");
  // The region list is public, so this call takes no token.
  out = traced([&] { r = pool.QueryRegions(ctx); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(out, "[ostrelapi] api=ippool.regions method=GET url=" + sim.api() + "/ip/pool/region/pub/?bid=&utm_i=&utm_t=\n");
  ASSERT_FALSE(r->Results.empty());
  // Follows the first child down until a node has none.
  const auto* node = &r->Results[0];
  while (!node->Children.empty()) node = &node->Children[0];
  EXPECT_FALSE(node->Name.empty());  // a leaf, reached with empty child lists
}

TEST_F(RemoteTest, ExtractionThenMyIPsAndBalance) {
  IPPoolClient pool(sim.api(), sim.api(), kTimeout);
  MyIPClient myip(sim.api(), kTimeout);
  BalanceClient balance(sim.api(), kTimeout);
  std::string tok = token();
  auto q = pool.Query(ctx, tok, {"", "", "", "", 1, 3});
  ASSERT_TRUE(q) << q.error().message();
  ASSERT_EQ(q->Results.size(), 3u);
  std::string a = q->Results[0].Session, b = q->Results[1].Session;

  // Blank entries are dropped first, which leaves this list empty and makes it an error.
  auto blank = pool.ExtractSessions(ctx, tok, {" ", ""});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "session list is empty");

  // Of five entries four remain: a without its space, b twice, and the unknown one. Duplicates are
  // kept, so the first b succeeds and the second is reported as failed, giving success {a, b} and
  // failed {b, unknown-session}.
  auto x = pool.ExtractSessions(ctx, tok, {" " + a, "", b, b, "unknown-session"});
  ASSERT_TRUE(x) << x.error().message();
  EXPECT_EQ(x->success, (std::vector<std::string>{a, b}));
  EXPECT_EQ(x->failed, (std::vector<std::string>{b, "unknown-session"}));

  Result<domain::myip::QueryResult> list = Error("not run");
  std::string out = traced([&] { list = myip.Query(ctx, tok, {"", "", std::nullopt, 1, 20}); });
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(out, "[ostrelapi] api=myip.query method=POST url=" + sim.api() + "/rrp/ip/list\n");
  // The two sessions extracted above are now the account's own. This part depends on running after
  // the extraction.
  ASSERT_EQ(list->Results.size(), 2u);
  EXPECT_EQ(list->Total, 2);
  // The times are in seconds, so an extracted address lasts 86400 of them.
  EXPECT_EQ(list->Results[0].ExpireAt - list->Results[0].CreatedAt, 24 * 3600);

  Result<std::vector<domain::myip::Country>> countries = Error("not run");
  out = traced([&] { countries = myip.QueryCountries(ctx, tok, " zh-TW "); });
  ASSERT_TRUE(countries) << countries.error().message();
  EXPECT_EQ(out, "[ostrelapi] api=myip.countries method=GET url=" + sim.api() + "/rrp/ip/list/countries?lang=zh-TW\n");
  EXPECT_FALSE(countries->empty());
  // A blank language removes the parameter altogether; the request has no "lang=" and no question
  // mark.
  out = traced([&] { countries = myip.QueryCountries(ctx, tok, "  "); });
  EXPECT_EQ(out, "[ostrelapi] api=myip.countries method=GET url=" + sim.api() + "/rrp/ip/list/countries\n");

  auto bal = balance.Query(ctx, tok);
  ASSERT_TRUE(bal) << bal.error().message();
  // Two successful extractions used 2 of 1000 and left 998. The two failed entries cost nothing.
  EXPECT_EQ(bal->Surplus, 998);
  EXPECT_EQ(bal->Used, 2);
  EXPECT_EQ(bal->AllAmount, 1000);
}

TEST_F(RemoteTest, MissingTokenSendsNothing) {
  IPPoolClient pool(sim.api(), sim.api(), kTimeout);
  MyIPClient myip(sim.api(), kTimeout);
  std::vector<std::string> errors;
  std::string out = traced([&] {
    // A token made of spaces or tabs counts as missing, just like an empty one.
    errors.push_back(pool.Query(ctx, " \t", {}).error().message());
    errors.push_back(pool.QueryOptions(ctx, "", {"country", "", "", "", ""}).error().message());
    errors.push_back(pool.ExtractSessions(ctx, " ", {"s"}).error().message());
    auto l = myip.Query(ctx, " ", {});
    EXPECT_TRUE(is(l.error(), domain::myip::ErrMissingAuthToken));
    auto c = myip.QueryCountries(ctx, "", "en");
    EXPECT_TRUE(is(c.error(), domain::myip::ErrMissingAuthToken));
  });
  // Each request writes a trace line, so empty output shows that the calls failed before anything
  // was sent.
  EXPECT_EQ(out, "");
  for (const auto& e : errors) EXPECT_EQ(e, "missing auth token");
}

TEST_F(RemoteTest, BalanceFailureTexts) {
  BalanceClient balance(sim.api(), kTimeout);
  std::string tok = token();

  // The body is parsed before the status is judged: a 502 with an HTML page gives a parse error,
  // not a "failed: status=502" text.
  fault("balance.query", R"({"status":502,"html":true,"times":1})");
  auto html = balance.Query(ctx, tok);
  ASSERT_FALSE(html);
  const std::string& msg = html.error().message();
  EXPECT_EQ(msg.rfind("parse balance response: ", 0), 0u) << msg;
  auto body = msg.find("; body=");
  ASSERT_NE(body, std::string::npos) << msg;
  // 7 is the length of "; body=".
  std::string quoted = msg.substr(body + 7);
  // A long body is cut to 400 bytes and "..." is added, which makes 403.
  EXPECT_EQ(quoted.size(), 403u);
  EXPECT_EQ(quoted.substr(400), "...");
  EXPECT_EQ(quoted.rfind("<", 0), 0u);

  // The service names a short balance only in words; the client gives them
  // the identity the facade maps.
  struct Case {
    const char* fault;
    const char* want;
    // Whether the error must also match ErrBalanceInsufficient.
    bool balanceShort;
  } cases[] = {
      {R"({"status":500,"code":0,"times":1})", "balance query failed: status=500 code=0 message= error=", false},
      {R"({"code":10001,"message":"x","times":1})", "balance query rejected: code=10001 message=x error=", false},
      {R"({"status":404,"code":"12","error":"gone","times":1})", "balance query failed: status=404 code=12 message= error=gone",
       false},
      {R"({"code":1001,"message":"余额不足","times":1})", "balance query rejected: code=1001 message=余额不足 error=", true},
      {R"({"status":402,"code":1,"error":"Insufficient Balance","times":1})",
       "balance query failed: status=402 code=1 message= error=Insufficient Balance", true},
  };
  // A bad HTTP status gives "failed" with the status in the text; a bad code alone gives
  // "rejected". The words for a short balance count in either field, message or error, and a
  // string code such as "12" is printed without quotes.
  for (const auto& c : cases) {
    fault("balance.query", c.fault);
    auto r = balance.Query(ctx, tok);
    ASSERT_FALSE(r) << c.fault;
    EXPECT_EQ(r.error().message(), c.want);
    // Compared with the flag in both directions, so ordinary failures must not be taken for a
    // short balance.
    EXPECT_EQ(is(r.error(), domain::balance::ErrBalanceInsufficient), c.balanceShort) << c.fault;
  }
}

TEST_F(RemoteTest, EveryCodeForm) {
  BalanceClient balance(sim.api(), kTimeout);
  std::string tok = token();
  // Success is 0 or 200, as a number or as text with spaces around it. A code that is null or
  // absent is accepted too.
  for (const char* ok : {R"({"code":200})", R"({"code":200.0})", R"({"code":"200"})", R"({"code":" 0 "})",
                         R"({"code":null})", R"({"drop_code":true})", R"({"code_raw":" 199.5 "})"}) {
    fault("balance.query", ok);
    auto r = balance.Query(ctx, tok);
    // The text after << is evaluated only when the expectation fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(r) << ok << ": " << r.error().message();
  }
  // A boolean or an object cannot be read as a code, so these end as parse errors that quote the
  // body.
  for (const char* bad : {R"({"code":true})", R"({"code":{}})"}) {
    fault("balance.query", bad);
    auto r = balance.Query(ctx, tok);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message().rfind("parse balance response: ", 0), 0u) << r.error().message();
    EXPECT_THAT(r.error().message(), HasSubstr("; body={"));
  }
}

TEST_F(RemoteTest, DeadlineAndCancellationEndTheExchange) {
  BalanceClient balance(sim.api(), kTimeout);
  std::string tok = token();
  // The delay of 3 s is far longer than the 200 ms after which the deadline and the cancellation
  // strike, so the answer cannot arrive first.
  fault("balance.query", R"({"delay_ms":3000})");
  auto short_ = Context::withTimeout(ctx, std::chrono::milliseconds(200));
  auto r = balance.Query(short_, tok);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "request balance endpoint: context deadline exceeded");
  EXPECT_TRUE(is(r.error(), ErrContextDeadlineExceeded));

  auto cancelled = Context::withCancel(ctx);
  // Query blocks this thread, so the cancellation has to come from another one.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled.cancel();
  });
  r = balance.Query(cancelled, tok);
  // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable would end the process.
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), ErrContextCanceled)) << r.error().message();
}

TEST_F(RemoteTest, PoolDumpNeedsExactlyOne) {
  IPPoolClient pool(sim.api(), sim.api(), kTimeout);
  std::string tok = token();
  // This switch is stricter than OSTREL_DEBUG_HTTP: a space or the word "true" leaves the dump
  // off.
  for (auto [value, on] : {std::pair{"1", true}, {" 1", false}, {"true", false}}) {
    setenv("OSTREL_DEBUG_IPPOOL", value, 1);
    ::testing::internal::CaptureStdout();
    auto q = pool.Query(ctx, tok, {"", "", "", "", 1, 1});
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(q);
    EXPECT_EQ(out.rfind("[ip-pool-debug] status=200 body={", 0) == 0, on) << value << ": " << out;
  }
}

TEST_F(RemoteTest, TransportFailureGivesSendText) {
  // Nothing is expected to listen on port 1, so the connection fails and the text names the
  // sending step.
  BalanceClient balance("http://127.0.0.1:1", kTimeout);
  auto r = balance.Query(ctx, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("request balance endpoint: ", 0), 0u) << r.error().message();
  // The space makes the URL invalid, so this fails while the request is being built and has a
  // different prefix.
  BalanceClient bad("http://bad host", kTimeout);
  r = bad.Query(ctx, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("build balance request: ", 0), 0u) << r.error().message();
}

}  // namespace
}  // namespace ostrel::remotetest
