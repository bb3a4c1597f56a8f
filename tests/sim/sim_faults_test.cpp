// Injected faults of the HTTP endpoints, by admin endpoint and by flag.
#include <gtest/gtest.h>

#include "sim/sim_process.h"

namespace ostrel::simtest {
namespace {

// Each form of the business code reaches the client exactly as written.
TEST(SimFaults, CodeFormsStatusesAndBodies) {
  // One sim serves the whole table. Each fault replaces the one before it: the status 500 case
  // expects an empty message although the previous case had set one.
  SimProcess sim;
  const std::string token = signIn(sim);
  struct Case {
    std::string fault;
    long status;
    std::string body;         // expected to appear in the reply verbatim
    // True for codes that a client reads as success, 0 or 200 after conversion; the balance is
    // then still in the reply. False where the code or the status rejects the request.
    bool keepsPayload;        // the normal `results` is still there
  };
  // Codes with a fraction are rounded before they are judged, so 199.5 counts as 200 and keeps the
  // payload while 199.4 becomes 199 and loses it. The reply still carries the text as injected,
  // which is why 200.0 must not turn into 200.
  const std::vector<Case> cases = {
      {R"({"code":200})", 200, R"("code":200,)", true},
      {R"({"code":200.0})", 200, R"("code":200.0,)", true},
      {R"({"code":"200"})", 200, R"("code":"200",)", true},
      {R"({"code":" 0 "})", 200, R"("code":" 0 ",)", true},
      {R"({"code":null})", 200, R"("code":null,)", true},
      {R"({"drop_code":true})", 200, R"({"message":"")", true},
      {R"({"code_raw":"199.5"})", 200, R"("code":199.5,)", true},  // read as 200
      {R"({"code_raw":"199.4"})", 200, R"("code":199.4,)", false},
      {R"({"code":"abc"})", 200, R"("code":"abc",)", false},
      {R"({"code":true})", 200, R"("code":true,)", false},
      {R"({"code":{}})", 200, R"("code":{},)", false},
      {R"({"code":10001,"message":"x"})", 200, R"({"code":10001,"message":"x","error":""})", false},
      {R"({"code":10001,"message":"余额不足，请先充值"})", 200, "余额不足，请先充值", false},
      {R"({"status":500})", 500, R"({"code":0,"message":"","error":""})", false},
      {R"({"status":503,"code":5,"error":"down"})", 503, R"("error":"down")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(admin(sim, "faults/balance.query", c.fault).status, 200);
    const CurlReply r = apiGet(sim, "/rrp/ip/balance", token);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;
    // The find result is turned into a bool and compared with the flag, so one line checks
    // presence for the accepted codes and absence for the others.
    EXPECT_EQ(r.body.find("rrp_ip_surplus") != std::string::npos, c.keepsPayload) << r.body;
  }
  ASSERT_EQ(admin(sim, "faults/balance.query", R"({"status":502,"html":true})").status, 200);
  const CurlReply html = apiGet(sim, "/rrp/ip/balance", token);
  EXPECT_EQ(html.status, 502);
  EXPECT_EQ(html.body.size(), 1000u);
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(html.body.rfind("<!DOCTYPE html>", 0), 0u);

  // An empty `body` is a setting of its own: it replaces the normal reply with nothing instead of
  // being taken as not set.
  ASSERT_EQ(admin(sim, "faults/balance.query", R"({"body":"","status":200})").status, 200);
  const CurlReply empty = apiGet(sim, "/rrp/ip/balance", token);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");

  // The login envelope carries its text in `msg`, the sub-account list in `error`.
  ASSERT_EQ(admin(sim, "faults/auth.login", R"({"code":401,"message":"bad"})").status, 200);
  EXPECT_EQ(apiPost(sim, "/auth/client/login/", R"({"target_url":0,"email":"demo@ostrel.test","passwd":"ostrel-demo"})")
                .body,
            R"({"code":401,"msg":"bad"})");
  ASSERT_EQ(admin(sim, "faults/auth.user_sub", R"({"code":7,"message":"no subs"})").status, 200);
  EXPECT_EQ(apiGet(sim, "/user/sub/?bid=&page=1&page_size=999&utm_i=&utm_t=", token).body,
            R"({"code":7,"error":"no subs"})");
}

TEST(SimFaults, RejectingFaultsTakeNoEffect) {
  SimProcess sim;
  const std::string token = signIn(sim);
  const std::string session =
      apiGet(sim, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=1&state=", token).json()["results"][0]["session"];
  // The same request is sent twice. Its second success shows that the faulted first one didn't
  // extract the session, since a session can be extracted once per account.
  const std::string body = R"({"session_list":[")" + session + R"("]})";
  // `times` limits the fault to one request, after which the endpoint answers normally without a
  // reset.
  ASSERT_EQ(admin(sim, "faults/ippool.extract", R"({"status":500,"times":1})").status, 200);
  EXPECT_EQ(apiPost(sim, "/rrp/ip/gen", body, token).status, 500);
  EXPECT_EQ(apiGet(sim, "/rrp/ip/balance", token).json()["results"]["rrp_ip_used"], 0);
  // `times` used up: the next one goes through.
  EXPECT_EQ(apiPost(sim, "/rrp/ip/gen", body, token).json()["results"]["success"], Json::array({session}));
}

TEST(SimFaults, SlowRepliesDelayAndResetClearsEverything) {
  SimProcess sim;
  const std::string token = signIn(sim);
  // The delay of 3 seconds is well above the client's limit of half a second, so the timeout
  // doesn't depend on exact timing.
  ASSERT_EQ(admin(sim, "faults/myip.countries", R"({"delay_ms":3000})").status, 200);
  // Calls curl directly to pass a shorter time limit. It stands after the helper's own 10 seconds,
  // and curl uses the last value given.
  const CurlReply slow = curl({"--max-time", "0.5", "-H", "Authorization: Bearer " + token,
                               sim.api() + "/rrp/ip/list/countries"});
  EXPECT_EQ(slow.exitCode, 28) << "a client with a short limit times out";

  // The balance and a second fault are changed first so that the reset has something to undo; 1000
  // is the starting surplus seen again below.
  ASSERT_EQ(admin(sim, "balance", R"({"surplus":3,"used":4})").status, 200);
  ASSERT_EQ(admin(sim, "faults/balance.query", R"({"status":500})").status, 200);
  ASSERT_EQ(admin(sim, "reset", "{}").status, 200);
  const CurlReply after = apiGet(sim, "/rrp/ip/balance", token);
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.json()["results"]["rrp_ip_surplus"], 1000);
  EXPECT_EQ(apiGet(sim, "/rrp/ip/list/countries", token).status, 200);

  // An unknown endpoint name is refused, as is an unknown member. A mistyped fault would otherwise
  // be ignored and its test would pass without testing anything.
  EXPECT_EQ(admin(sim, "faults/no.such.endpoint", R"({"status":500})").status, 400);
  EXPECT_EQ(admin(sim, "faults/balance.query", R"({"stauts":500})").status, 400) << "typos are refused";
}

TEST(SimFaults, FaultsByFlag) {
  // On the command line a fault is written as the endpoint's name, an equals sign and the same
  // JSON that the admin endpoint takes. The option may be repeated.
  SimProcess sim({"--fault", R"(ippool.regions={"status":502,"html":true})", "--fault",
                  R"(geo.ipapi={"body":"{\"status\":\"fail\"}","content_type":"application/json"})"});
  EXPECT_EQ(apiGet(sim, "/ip/pool/region/pub/?bid=&utm_i=&utm_t=").status, 502);
  EXPECT_EQ(apiGet(sim, "/geo/ipapi/json/").body, R"({"status":"fail"})");
}

}  // namespace
}  // namespace ostrel::simtest
