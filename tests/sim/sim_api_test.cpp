// The service's HTTP/JSON endpoints, driven with curl against a running sim.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "sim/sim_process.h"

namespace ostrel::simtest {
namespace {

// The empty parameters are spelled out on purpose. An empty `asn=` means no filter, while a query
// without `asn` is answered with 400 in IncompleteRequestsAreRefused.
const std::string kPoolQuery = "/rrp/ip/query?asn=&city=&country=&page=1&page_size=100&state=";
const std::string kUserSub = "/user/sub/?bid=&page=1&page_size=999&utm_i=&utm_t=";
const std::string kRegions = "/ip/pool/region/pub/?bid=&utm_i=&utm_t=";
const std::string kMyIPs = R"({"show_ip":"","country_short":"","page":1,"page_size":20})";

// Decodes unpadded base64url by collecting 6 bits per character and emitting a byte as soon as 8
// are pending. For "TQ", T is 19 and Q is 16, so v becomes 19 * 64 + 16 = 1232 with 12 bits; 1232
// >> 4 is 77, the letter M. The 4 bits left over are dropped.
std::string base64urlDecode(const std::string& in) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : in) {
    const auto i = kAlphabet.find(c);
    // One character outside the alphabet, '=' padding included, voids the whole result. The caller
    // then parses an empty string, which is no JSON object, and its assertion fails.
    if (i == std::string::npos) return "";
    // `v` is never masked. Its top bits fall off the unsigned value in a long input, which does no
    // harm: at most 6 bits are pending before the shift, so 12 are enough.
    v = (v << 6) | static_cast<unsigned>(i);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return out;
}

class SimApi : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each TEST_F, so each test talks to its own sim process. Balance
  // changes and extracted sessions therefore don't carry over to the next test.
  SimProcess sim;
};

TEST_F(SimApi, SignInGivesJwtShapedTokenAndWrongPasswordThe401Shape) {
  auto ok = apiPost(sim, "/auth/client/login/", R"({"target_url":0,"email":"demo@ostrel.test","passwd":"ostrel-demo"})");
  ASSERT_EQ(ok.status, 200);
  const Json j = ok.json();
  EXPECT_EQ(j["code"], 200);
  const std::string token = j["token"];
  // A token without a first dot needs no check of its own: `dot1` is then npos, `dot1 + 1` wraps
  // to 0, and the second search finds nothing either, so the assertion on `dot2` covers both.
  const auto dot1 = token.find('.');
  const auto dot2 = token.find('.', dot1 + 1);
  ASSERT_NE(dot2, std::string::npos);
  EXPECT_EQ(token.find('.', dot2 + 1), std::string::npos) << "three segments";
  // The middle segment lies strictly between the dots: in "aa.bbb.cc" they are at 2 and 6, giving
  // substr(3, 3). With exceptions turned off, bad JSON comes back as a discarded value, which the
  // is_object assertion catches.
  const Json claims = Json::parse(base64urlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1)), nullptr, false);
  ASSERT_TRUE(claims.is_object());
  EXPECT_EQ(claims["username"], "demo");
  // The expiry is given twice, inside the token and beside it in the reply, and the two must agree
  // so that a client may read either.
  EXPECT_EQ(claims["exp"], j["expire"]);

  auto wrong = apiPost(sim, "/auth/client/login/", R"({"target_url":0,"email":"demo@ostrel.test","passwd":"nope"})");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.json()["code"], 401);
  // The member must be present and empty in the failure reply, so a client reading `token` gets a
  // string in both outcomes.
  EXPECT_EQ(wrong.json()["token"], "");
}

TEST_F(SimApi, SubAccountsListThePreferredGatewayUserSecond) {
  const Json j = apiGet(sim, kUserSub, signIn(sim)).json();
  // The size is asserted before indexing because the checks below rely on both entries being
  // there.
  ASSERT_EQ(j["results"].size(), 2u);
  EXPECT_EQ(j["results"][0]["supper"], 0);
  // The order matters to the test: a client that just took the first entry would end up with the
  // one whose `supper` is 0. The name and password of this second entry are the ones the gateway
  // tests log in with.
  EXPECT_EQ(j["results"][1]["supper"], 1);
  EXPECT_EQ(j["results"][1]["suname"], "demo_main");
  EXPECT_EQ(j["results"][1]["passwd"], "ostrel-gw");
  EXPECT_TRUE(j.contains("error"));
  EXPECT_FALSE(j.contains("message"));
}

// Every authenticated endpoint: 401 without a valid token, success with one.
TEST_F(SimApi, EveryEndpointChecksTheBearerToken) {
  struct Case {
    std::string path;
    std::string post;  // empty: GET
    // Name of the member that has to be in the successful reply; the endpoints differ between
    // `results` and `items`.
    std::string payload;
  };
  // The extraction case names a session that doesn't exist. That still counts as success, because
  // unknown sessions are listed under `failed` instead of failing the request, and it leaves the
  // balance alone.
  const std::vector<Case> cases = {
      {kUserSub, "", "results"},
      {"/rrp/ip/balance", "", "results"},
      {kPoolQuery, "", "results"},
      {"/rrp/ip/options?facet=country", "", "items"},
      {"/rrp/ip/gen", R"({"session_list":["unknown-session"]})", "results"},
      {"/rrp/ip/list", kMyIPs, "results"},
      {"/rrp/ip/list/countries", "", "results"},
  };
  const std::string token = signIn(sim);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The empty string makes the helpers send no Authorization header at all. The last variant is
    // the real token with one character added, which would slip through a check that compared only
    // the beginning.
    for (const std::string& bad : std::vector<std::string>{"", "not-a-token", token + "x"}) {
      auto r = c.post.empty() ? apiGet(sim, c.path, bad) : apiPost(sim, c.path, c.post, bad);
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(r.json()["code"], 401);
    }
    // The valid token comes after the bad ones, so this also shows that earlier refusals don't
    // spoil the token.
    auto r = c.post.empty() ? apiGet(sim, c.path, token) : apiPost(sim, c.path, c.post, token);
    EXPECT_EQ(r.status, 200);
    const Json j = r.json();
    EXPECT_EQ(j["code"], 0);
    EXPECT_TRUE(j.contains(c.payload)) << r.body;
  }
  // The region tree is public.
  EXPECT_EQ(apiGet(sim, kRegions).status, 200);
}

// Requests that lack what the clients always send are refused, so a client
// that forgets a member fails its tests.
TEST_F(SimApi, IncompleteRequestsAreRefused) {
  // The token is valid so that each 400 below is caused by the form of the request and not by a
  // failed sign-in, which would give 401.
  const std::string token = signIn(sim);
  struct Case {
    std::string path;
    std::string post;
    // Cases that leave this out are sent as JSON; the text/plain case overrides it.
    std::string contentType = "application/json";
  };
  // Each case breaks one thing. In order: no `asn`, no `utm_i`, no `utm_t`, no `facet`, a string
  // where a list belongs, a good body with the wrong content type, `page` as a string, no
  // `country_short`, and no `target_url`.
  const std::vector<Case> cases = {
      {"/rrp/ip/query?city=&country=&page=1&page_size=100&state=", ""},
      {"/user/sub/?bid=&page=1&page_size=999&utm_t=", ""},
      {"/ip/pool/region/pub/?bid=&utm_i=", ""},
      {"/rrp/ip/options?country=US", ""},
      {"/rrp/ip/gen", R"({"session_list":"abc"})"},
      {"/rrp/ip/gen", R"({"session_list":["a"]})", "text/plain"},
      {"/rrp/ip/list", R"({"show_ip":"","country_short":"","page":"1","page_size":20})"},
      {"/rrp/ip/list", R"({"show_ip":"","page":1,"page_size":20})"},
      {"/auth/client/login/", R"({"email":"demo@ostrel.test","passwd":"ostrel-demo"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.post);
    CurlReply r;
    if (c.post.empty()) {
      r = apiGet(sim, c.path, token);
    } else {
      // This calls curl directly because apiPost always sends application/json and the content
      // type is what one of the cases varies.
      r = curl({"-H", "Content-Type: " + c.contentType, "-H", "Authorization: Bearer " + token, "--data-binary",
                c.post, sim.api() + c.path});
    }
    EXPECT_EQ(r.status, 400);
  }
  // The path exists but takes POST, so a GET is told 405 and not 404.
  EXPECT_EQ(apiGet(sim, "/rrp/ip/gen", token).status, 405);
  EXPECT_EQ(apiGet(sim, "/auth/client/login", token).status, 404) << "no trailing slash, no endpoint";
}

TEST_F(SimApi, PoolQueryFiltersAndPages) {
  const std::string token = signIn(sim);
  const Json all = apiGet(sim, kPoolQuery, token).json();
  // `total_all` is the size of the whole pool, while `results` is limited to the page, here 100 of
  // 3000 entries.
  EXPECT_EQ(all["total_all"], 3000);
  EXPECT_EQ(all["results"].size(), 100u);
  std::set<std::string> countries;
  // A page of 1000 gives a sample wide enough to check the member types and to count at least 30
  // different countries.
  const Json big = apiGet(sim, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=1000&state=", token).json();
  ASSERT_EQ(big["results"].size(), 1000u);
  for (const auto& e : big["results"]) {
    countries.insert(e["country_short"].get<std::string>());
    for (const char* k : {"session", "ip", "country_long", "country_name", "region", "city", "isp", "domain",
                          "zipcode", "timezone"}) {
      ASSERT_TRUE(e[k].is_string()) << k;
    }
    // The number must be a non-negative integer in the JSON; a quoted or fractional value fails
    // here. The latitude below may be an integer or a fraction.
    ASSERT_TRUE(e["asn"].is_number_unsigned());
    ASSERT_TRUE(e["latitude"].is_number());
  }
  EXPECT_GE(countries.size(), 30u);

  const Json p1 = apiGet(sim, "/rrp/ip/query?asn=&city=&country=US&page=1&page_size=5&state=New+York", token).json();
  // The second page spells the same filter differently: lower case, and %20 in place of '+'. Equal
  // totals then show that letter case and the form of the space make no difference.
  const Json p2 = apiGet(sim, "/rrp/ip/query?asn=&city=&country=us&page=2&page_size=5&state=new%20york", token).json();
  // More than 5 matches are needed, since with a page size of 5 the second page would otherwise be
  // empty and have no first entry to compare.
  ASSERT_GT(p1["total"].get<int>(), 5);
  EXPECT_EQ(p1["total"], p2["total"]);
  // The same total is also given as a string in `total_sum`: 12 in one is "12" in the other.
  EXPECT_EQ(p1["total_sum"], std::to_string(p1["total"].get<int>()));
  EXPECT_EQ(p2["page"], 2);
  ASSERT_EQ(p1["results"].size(), 5u);
  EXPECT_NE(p1["results"][0]["session"], p2["results"][0]["session"]);
  for (const auto& e : p1["results"]) {
    EXPECT_EQ(e["country_short"], "US");
    EXPECT_EQ(e["region"], "New York");
  }
  // Taking the number from an entry just returned means the filter below has at least one match,
  // whatever the pool contains.
  const std::string asn = std::to_string(p1["results"][0]["asn"].get<unsigned>());
  const Json byAsn = apiGet(sim, "/rrp/ip/query?asn=" + asn + "&city=&country=&page=1&page_size=50&state=", token).json();
  // Without this check an empty reply would pass, as the loop would have nothing to compare.
  ASSERT_FALSE(byAsn["results"].empty());
  for (const auto& e : byAsn["results"]) {
    EXPECT_EQ(std::to_string(e["asn"].get<unsigned>()), asn);
  }
}

TEST_F(SimApi, OptionsAndRegionTree) {
  const std::string token = signIn(sim);
  const Json c = apiGet(sim, "/rrp/ip/options?facet=country", token).json();
  EXPECT_EQ(c["facet"], "country");
  EXPECT_EQ(c["count"], c["items"].size());
  // The loop skips the other countries, so a list without US would pass unnoticed if this flag
  // were not checked afterwards.
  bool sawUS = false;
  for (const auto& item : c["items"]) {
    if (item["value"] != "US") continue;
    sawUS = true;
    EXPECT_EQ(item["i18n"]["en-US"], "United States");
    EXPECT_EQ(item["i18n"]["zh-CN"], "美国");
    EXPECT_EQ(item["i18n"]["zh-TW"], "美國");
  }
  EXPECT_TRUE(sawUS);
  // `country` narrows the state facet: Tokyo has to be there and California must not be.
  const Json states = apiGet(sim, "/rrp/ip/options?country=JP&facet=state", token).json();
  std::set<std::string> jp;
  for (const auto& item : states["items"]) jp.insert(item["value"].get<std::string>());
  EXPECT_TRUE(jp.count("Tokyo"));
  EXPECT_FALSE(jp.count("California"));
  // An unsupported facet is reported through the business code, which is why the check is on
  // `code` and not on the HTTP status.
  const Json isp = apiGet(sim, "/rrp/ip/options?facet=isp", token).json();
  EXPECT_NE(isp["code"], 0);

  const Json tree = apiGet(sim, kRegions).json();
  ASSERT_FALSE(tree["results"].empty());
  // The tree has three levels, country, state and city, and the first branch is followed down to
  // its leaf.
  const Json& country = tree["results"][0];
  const Json& state = country["children"][0];
  const Json& city = state["children"][0];
  // The country's value is a two-character code, not its name.
  EXPECT_EQ(country["value"].get<std::string>().size(), 2u);
  EXPECT_TRUE(city["name"].is_string());
  EXPECT_FALSE(city.contains("children")) << "leaves carry no children member";
}

TEST_F(SimApi, ExtractionConsumesBalanceAndFillsMyIPs) {
  const std::string token = signIn(sim);
  const Json pool = apiGet(sim, "/rrp/ip/query?asn=&city=&country=TW&page=1&page_size=3&state=", token).json();
  const std::string s1 = pool["results"][0]["session"];
  const std::string s2 = pool["results"][1]["session"];
  // An unknown session is placed between two good ones to show that a request can succeed in part:
  // the good ones are extracted, their order is kept, and the unknown one is reported.
  const Json got =
      apiPost(sim, "/rrp/ip/gen", R"({"session_list":[")" + s1 + R"(","no-such-session",")" + s2 + R"("]})", token)
          .json();
  EXPECT_EQ(got["results"]["success"], Json::array({s1, s2}));
  EXPECT_EQ(got["results"]["failed"], Json::array({"no-such-session"}));
  const Json again = apiPost(sim, "/rrp/ip/gen", R"({"session_list":[")" + s1 + R"("]})", token).json();
  EXPECT_EQ(again["results"]["failed"], Json::array({s1})) << "each session once per account";

  const Json bal = apiGet(sim, "/rrp/ip/balance", token).json()["results"];
  // Of four sessions asked for in two requests, two were extracted: 1000 - 2 = 998. The unknown
  // and the repeated one cost nothing.
  EXPECT_EQ(bal["rrp_ip_surplus"], 998);
  EXPECT_EQ(bal["rrp_ip_used"], 2);
  EXPECT_EQ(bal["rrp_ip_all_amount"], 1000);

  const Json mine = apiPost(sim, "/rrp/ip/list", kMyIPs, token).json();
  EXPECT_EQ(mine["total"], 2);
  EXPECT_EQ(mine["total_all"], 2);
  ASSERT_EQ(mine["results"].size(), 2u);
  // The list runs from newest to oldest, so `s2`, extracted after `s1` in the same request, comes
  // first.
  const Json& newest = mine["results"][0];
  EXPECT_EQ(newest["session"], s2);
  EXPECT_EQ(newest["show_ip"], pool["results"][1]["ip"]);
  EXPECT_EQ(newest["country_short"], "TW");
  // Both times are in seconds, and an extracted address is held for 24 * 3600 = 86400 of them.
  EXPECT_EQ(newest["expire_at"].get<long long>() - newest["created_at"].get<long long>(), 24 * 3600);
  // The test doesn't assume which state the entry is in. It reads the state and then filters by
  // that same value.
  const bool online = newest["is_online"];

  const std::string byOnline = std::string(R"({"show_ip":"","country_short":"","is_online":)") +
                               (online ? "true" : "false") + R"(,"page":1,"page_size":20})";
  // The loop alone would accept an empty list; `found` makes sure that the entry itself passes the
  // filter.
  bool found = false;
  const Json filtered = apiPost(sim, "/rrp/ip/list", byOnline, token).json();
  for (const auto& e : filtered["results"]) {
    EXPECT_EQ(e["is_online"], online);
    found = found || e["session"] == s2;
  }
  EXPECT_TRUE(found);
  // An address filter must narrow the two extracted entries down to one. The US filter after it
  // must match neither, as both are from TW.
  const std::string byIp = R"({"show_ip":")" + newest["show_ip"].get<std::string>() +
                           R"(","country_short":"","page":1,"page_size":20})";
  EXPECT_EQ(apiPost(sim, "/rrp/ip/list", byIp, token).json()["total"], 1);
  EXPECT_EQ(apiPost(sim, "/rrp/ip/list", R"({"show_ip":"","country_short":"US","page":1,"page_size":20})", token)
                .json()["total"],
            0);

  struct Lang {
    std::string query;
    std::string name;
  };
  // `lang` changes `country_name` only. `country` stays English, and leaving the parameter out
  // gives the English name in both.
  for (const auto& l : std::vector<Lang>{{"", "Taiwan"}, {"?lang=zh-TW", "中國台灣"}, {"?lang=zh-CN", "中国台湾"}}) {
    const Json c = apiGet(sim, "/rrp/ip/list/countries" + l.query, token).json();
    // Two addresses were extracted, but both are in Taiwan, so the country is listed once.
    ASSERT_EQ(c["results"].size(), 1u) << l.query;
    EXPECT_EQ(c["results"][0]["country_short"], "TW");
    EXPECT_EQ(c["results"][0]["country"], "Taiwan");
    EXPECT_EQ(c["results"][0]["country_name"], l.name);
  }
}

TEST_F(SimApi, ExtractionBeyondTheBalanceIsRejectedInTheServicesWording) {
  const std::string token = signIn(sim);
  // With a surplus of 1, a request for two sessions exceeds the balance by one, the smallest case
  // in which part of it could have been served.
  ASSERT_EQ(admin(sim, "balance", R"({"surplus":1})").status, 200);
  const Json pool = apiGet(sim, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=2&state=", token).json();
  const std::string two = R"({"session_list":[")" + pool["results"][0]["session"].get<std::string>() + R"(",")" +
                          pool["results"][1]["session"].get<std::string>() + R"("]})";
  const CurlReply r = apiPost(sim, "/rrp/ip/gen", two, token);
  // The refusal arrives with HTTP status 200, so a client has to look at the business code to
  // notice it.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["code"], 10001);
  EXPECT_NE(r.json()["message"].get<std::string>().find("余额不足"), std::string::npos);
  // The request is refused as a whole: the one session that the balance would have covered isn't
  // taken either.
  EXPECT_EQ(apiGet(sim, "/rrp/ip/balance", token).json()["results"]["rrp_ip_surplus"], 1) << "nothing taken";
}

TEST(SimData, ConfiguredFailShareAndLifetimes) {
  // A rate of 1 makes the extraction fail for certain, so the outcome doesn't depend on chance.
  SimProcess failing({"--extract-fail-rate", "1"});
  const std::string token = signIn(failing);
  const std::string session = apiGet(failing, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=1&state=", token)
                                  .json()["results"][0]["session"];
  const Json got = apiPost(failing, "/rrp/ip/gen", R"({"session_list":[")" + session + R"("]})", token).json();
  EXPECT_EQ(got["results"]["failed"], Json::array({session}));
  // A failed extraction must not be charged.
  EXPECT_EQ(apiGet(failing, "/rrp/ip/balance", token).json()["results"]["rrp_ip_used"], 0);

  // The sim's clock is moved on instead of waiting out the lifetimes.
  SimProcess shortLived({"--token-ttl", "100", "--hold-ttl", "100", "--preset-session", "p"});
  const std::string shortToken = signIn(shortLived);
  // The token has to work before the clock is moved; otherwise the 401 further down would prove
  // nothing about expiry.
  EXPECT_EQ(apiGet(shortLived, "/rrp/ip/balance", shortToken).status, 200);
  EXPECT_EQ(admin(shortLived, "sessions").json()["sessions"].size(), 1u);
  // 101 seconds is one past both lifetimes of 100, so the token and the held session run out in
  // the same step.
  EXPECT_EQ(admin(shortLived, "clock", R"({"advance_seconds":101})").status, 200);
  // The clock moves forward only; a negative step is refused.
  EXPECT_EQ(admin(shortLived, "clock", R"({"advance_seconds":-1})").status, 400);
  EXPECT_EQ(apiGet(shortLived, "/rrp/ip/balance", shortToken).status, 401) << "token expired";
  EXPECT_EQ(admin(shortLived, "sessions").json()["sessions"].size(), 0u) << "session no longer held";
}

TEST(SimData, PoolIsDeterministicForASeed) {
  // Joins a page from the middle of the pool with the region tree as text, so that one comparison
  // covers the content and order of both.
  auto page = [](SimProcess& s) {
    const std::string token = signIn(s);
    return apiGet(s, "/rrp/ip/query?asn=&city=&country=&page=3&page_size=50&state=", token).json()["results"].dump() +
           apiGet(s, kRegions).json().dump();
  };
  SimProcess a({"--seed", "7"});
  SimProcess b({"--seed", "7"});
  // The other seed guards against a sim that ignores the option, which would pass the equality
  // check with identical data.
  SimProcess c({"--seed", "8"});
  const std::string pa = page(a);
  EXPECT_EQ(pa, page(b));
  EXPECT_NE(pa, page(c));
}

}  // namespace
}  // namespace ostrel::simtest
