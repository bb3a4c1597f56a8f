// The SOCKS5 gateway, driven by curl through socks5h:// to a local target.
#include <gtest/gtest.h>

#include "sim/sim_process.h"

namespace ostrel::simtest {
namespace {

// curl's exit codes for the outcomes that matter here.
constexpr int kCurlOk = 0;
// With a proxy in use this is about reaching the gateway itself, not the target behind it.
constexpr int kCurlCouldNotConnect = 7;
constexpr int kCurlTimeout = 28;
// Wrong credentials, a session that isn't held and an unreachable target give the same code, so
// the tests can't tell them apart by it.
constexpr int kCurlProxyRefused = 97;  // SOCKS5 authentication or CONNECT refused

// Sends one request through the gateway. The socks5h scheme leaves name lookup to the gateway, so
// a URL with a host name tests its resolver and not curl's. `maxTime` overrides the limit that
// curl() sets, because it comes later on the command line.
CurlReply through(const SimProcess& sim, const std::string& user, const std::string& password,
                  const std::string& url, const std::string& maxTime = "5") {
  return curl({"--max-time", maxTime, "-x", "socks5h://" + user + ":" + password + "@" + sim.gateway(), url});
}

// The session travels inside the user name: "alpha" gives demo_main-zone-custom-session-alpha.
std::string sessionUser(const std::string& session) { return "demo_main-zone-custom-session-" + session; }

// A session without a connection has no entry in the reply, so a missing entry is read as 0.
long connections(const SimProcess& sim, const std::string& session) {
  const Json j = admin(sim, "gateway").json();
  return j["connections"].contains(session) ? j["connections"][session].get<long>() : 0;
}

TEST(SimGateway, RelaysOnlySessionsTheAccountHasExtracted) {
  SimProcess sim;
  TargetServer target;
  const std::string url = "http://127.0.0.1:" + std::to_string(target.port()) + "/";
  const std::string token = signIn(sim);
  const std::string session =
      apiGet(sim, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=1&state=", token).json()["results"][0]["session"];

  // The same user, password and URL are refused here and accepted further down, so the extraction
  // in between is what makes the difference.
  EXPECT_EQ(through(sim, sessionUser(session), "ostrel-gw", url).exitCode, kCurlProxyRefused) << "before extraction";
  ASSERT_EQ(apiPost(sim, "/rrp/ip/gen", R"({"session_list":[")" + session + R"("]})", token)
                .json()["results"]["success"]
                .size(),
            1u);
  const CurlReply ok = through(sim, sessionUser(session), "ostrel-gw", url);
  EXPECT_EQ(ok.exitCode, kCurlOk);
  EXPECT_EQ(ok.body, "target-ok");

  struct Refused {
    std::string user;
    std::string password;
  };
  // Each row differs from the accepted login in one respect: the password, the account name, the
  // session, or the session part being left out.
  const std::vector<Refused> refused = {
      {sessionUser(session), "wrong"},
      {"demo_main_backup-zone-custom-session-" + session, "ostrel-gw"},  // not the gateway user
      {sessionUser("someone-elses"), "ostrel-gw"},
      {"demo_main", "ostrel-gw"},  // no session at all
  };
  for (const auto& r : refused) {
    EXPECT_EQ(through(sim, r.user, r.password, url).exitCode, kCurlProxyRefused) << r.user << ":" << r.password;
  }
  // Six attempts were made with this test's target, and one passed authentication, so the count is
  // 1.
  EXPECT_EQ(connections(sim, session), 1) << "only the authenticated connection counts";
}

TEST(SimGateway, ConnectsToIPv4IPv6AndNamesAndCountsPerSession) {
  SimProcess sim({"--preset-session", "alpha", "--preset-session", "beta"});
  TargetServer v4;
  // The IPv6 target is a server of its own with its own port, so the bracketed URL can't be
  // answered by the IPv4 one.
  TargetServer v6(true);
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(v4.port()) + "/",
      "http://[::1]:" + std::to_string(v6.port()) + "/",
      "http://localhost:" + std::to_string(v4.port()) + "/",
  };
  for (const auto& url : urls) {
    const CurlReply r = through(sim, sessionUser("alpha"), "ostrel-gw", url);
    EXPECT_EQ(r.exitCode, kCurlOk) << url;
    EXPECT_EQ(r.body, "target-ok") << url;
  }
  EXPECT_EQ(through(sim, sessionUser("beta"), "ostrel-gw", urls[0]).exitCode, kCurlOk);
  // Three URLs went through alpha and one through beta. Counting before the closed port is tried
  // keeps that attempt out of the figures.
  EXPECT_EQ(connections(sim, "alpha"), 3);
  EXPECT_EQ(connections(sim, "beta"), 1);
  // A closed target port is reported as a refused CONNECT.
  EXPECT_EQ(through(sim, sessionUser("alpha"), "ostrel-gw", "http://127.0.0.1:1/").exitCode, kCurlProxyRefused);
}

TEST(SimGateway, OpenGatewayTakesAnyCredentials) {
  SimProcess sim({"--gateway-open"});
  TargetServer target;
  const std::string url = "http://127.0.0.1:" + std::to_string(target.port()) + "/";
  EXPECT_EQ(through(sim, "bench-zone-custom-session-s1", "anything", url).body, "target-ok");
  EXPECT_EQ(through(sim, "plain", "x", url).body, "target-ok");
  EXPECT_EQ(connections(sim, "s1"), 1);
  // A user name without the session marker is counted under the whole name, while the first login
  // is counted under its session "s1".
  EXPECT_EQ(connections(sim, "plain"), 1);
}

TEST(SimGateway, FaultModesAndBackToNormal) {
  SimProcess sim({"--preset-session", "s"});
  TargetServer target;
  const std::string url = "http://127.0.0.1:" + std::to_string(target.port()) + "/";
  struct Case {
    std::string mode;
    int exitCode;
  };
  // The modes are switched on one running sim. "normal" comes last to show that the gateway
  // recovers, the refused listening port included.
  const std::vector<Case> cases = {
      {"silent", kCurlTimeout},
      {"refuse", kCurlCouldNotConnect},
      {"reject", kCurlProxyRefused},
      {"normal", kCurlOk},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(admin(sim, "gateway", R"({"mode":")" + c.mode + R"("})").status, 200);
    // The limit of one second keeps the silent case short, as that one ends by running into it.
    EXPECT_EQ(through(sim, sessionUser("s"), "ostrel-gw", url, "1").exitCode, c.exitCode) << c.mode;
  }
  EXPECT_EQ(admin(sim, "gateway", R"({"mode":"sleepy"})").status, 400);

  // Here the mode is set by flag, so it applies from the start without a call to the admin
  // endpoint.
  SimProcess refusing({"--gateway-mode", "refuse", "--preset-session", "s"});
  EXPECT_EQ(through(refusing, sessionUser("s"), "ostrel-gw", url, "1").exitCode, kCurlCouldNotConnect);
}

}  // namespace
}  // namespace ostrel::simtest
