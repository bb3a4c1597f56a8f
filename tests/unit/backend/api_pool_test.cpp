// The IP pool and my-IP methods of the facade over their real services with
// scripted clients: the gate, the failure texts quoting the request as
// received, and the records.
#include <gtest/gtest.h>

#include "backend/api.h"
#include "backend/pool_records.h"
#include "storage/keyring/memory_session_store.h"
#include "support/fake_services.h"

namespace ostrel::backend {
namespace {

namespace dp = domain::ippool;
namespace dm = domain::myip;

// The auth service takes a login client, but these tests put a session straight into the store, so
// a Login that is reached by mistake shows up as an error.
struct NoLogin : domain::auth::Client {
  Result<domain::auth::Session> Login(const Context&, const domain::auth::Credentials&) const override {
    return Error("not used here");
  }
};

// Answers with one fixed record and echoes the page and page size of the filter it was given, so
// what the service passed on shows both in lastFilter and in the response. The recording fields
// are mutable because the client interface's methods are const.
struct FakePool : dp::Client {
  Result<dp::QueryResult> Query(const Context&, std::string_view token, const dp::QueryFilter& f) const override {
    // Counted before anything can fail, so a count of zero proves that the client was not reached
    // at all, not merely that it gave no result.
    ++calls;
    lastToken = std::string(token);
    lastFilter = f;
    // Checked after the request is recorded: a test can force a failure and still look at the
    // filter and token that arrived.
    if (!failText.empty()) return Error(failText);
    dp::IP ip;
    ip.Session = "s1";
    ip.IP = "203.0.113.9";
    return dp::QueryResult{1, "1", 9, f.Page, f.PageSize, {ip}};
  }
  Result<dp::OptionResult> QueryOptions(const Context&, std::string_view, const dp::OptionFilter& f) const override {
    ++calls;
    lastOptions = f;
    if (!failText.empty()) return Error(failText);
    return dp::OptionResult{f.Facet, 1, {dp::OptionItem{"US", {}}}};
  }
  Result<dp::RegionResult> QueryRegions(const Context&) const override {
    ++calls;
    if (!failText.empty()) return Error(failText);
    return dp::RegionResult{{dp::RegionNode{"Asia", "asia", {}}}};
  }
  mutable std::atomic<int> calls{0};
  mutable std::string lastToken;
  mutable dp::QueryFilter lastFilter;
  mutable dp::OptionFilter lastOptions;
  std::string failText;
};

// Returns empty lists, echoing the page and page size like FakePool, so the defaults chosen by the
// service can be read from the response.
struct FakeMyIP : dm::Client {
  Result<dm::QueryResult> Query(const Context&, std::string_view, const dm::QueryFilter& f) const override {
    ++calls;
    lastFilter = f;
    if (!failText.empty()) return Error(failText);
    return dm::QueryResult{0, "0", 0, f.Page, f.PageSize, {}};
  }
  Result<std::vector<dm::Country>> QueryCountries(const Context&, std::string_view,
                                                  std::string_view lang) const override {
    ++calls;
    lastLang = std::string(lang);
    if (!failText.empty()) return Error(failText);
    return std::vector<dm::Country>{};
  }
  mutable std::atomic<int> calls{0};
  mutable dm::QueryFilter lastFilter;
  mutable std::string lastLang;
  std::string failText;
};

class PoolFacadeTest : public ::testing::Test {
 protected:
  // The fixture keeps its own pointers to both fake clients, so a test can set failText or read
  // the recorded calls after the API has been built. Services not set here are left to
  // withFakeServices.
  void SetUp() override {
    Services s;
    s.auth = std::make_shared<service::AuthService>(std::make_shared<NoLogin>(), store_);
    s.ipPool = std::make_shared<service::IPPoolService>(pool_);
    s.myIP = std::make_shared<service::MyIPService>(myIP_);
    api_ = std::make_unique<API>(ostrel::testing::withFakeServices(std::move(s)));
  }
  // Saves the session directly, without a login. The blanks around the token are deliberate: the
  // clients must get "tok". A failed ASSERT here leaves just this helper, and the test goes on.
  void signIn() {
    domain::auth::Session sess;
    sess.Email = "a@example.com";
    sess.Token = " tok ";
    ASSERT_TRUE(store_->Save(ctx_, sess));
  }
  // Folds outcome and content into one string, so a single comparison checks both. The JSON is
  // ordered, so a changed member order fails the comparison too.
  static std::string text(const Result<ordered_json>& r) { return r ? "ok " + r->dump() : "err " + r.error().message(); }

  Context ctx_ = Context::background();
  std::shared_ptr<storage::keyring::MemorySessionStore> store_ =
      std::make_shared<storage::keyring::MemorySessionStore>();
  std::shared_ptr<FakePool> pool_ = std::make_shared<FakePool>();
  std::shared_ptr<FakeMyIP> myIP_ = std::make_shared<FakeMyIP>();
  std::unique_ptr<API> api_;
};

TEST_F(PoolFacadeTest, GateRefusesSignedOutButRegionsArePublic) {
  EXPECT_EQ(text(api_->QueryIPPool(ctx_, {})), "err not authenticated");
  EXPECT_EQ(text(api_->QueryIPPoolOptions(ctx_, {})), "err not authenticated");
  EXPECT_EQ(text(api_->QueryMyIPs(ctx_, {})), "err not authenticated");
  EXPECT_EQ(text(api_->QueryMyIPCountries(ctx_, {})), "err not authenticated");
  // Must come before the regions query below, which raises the same counter in FakePool.
  EXPECT_EQ(pool_->calls, 0);
  EXPECT_EQ(myIP_->calls, 0);
  EXPECT_EQ(text(api_->QueryIPPoolRegions(ctx_)), R"(ok {"results":[{"name":"Asia","value":"asia"}]})");
}

// A failure message shows the caller's own values, while the client has already received the
// normalised ones; both are checked from the same call.
TEST_F(PoolFacadeTest, FailureTextsQuoteTheRequestAsReceived) {
  signIn();
  pool_->failText = "boom";
  myIP_->failText = "boom";
  // Each value probes one thing: the quote must be escaped in the message, the blanks around CA
  // kept, and %w not taken as a format. Page -1 and size 500 are quoted as they are but reach the
  // client as 1 and 200.
  QueryIPPoolRequest q{"U\"S", " CA ", "", "%w", -1, 500};
  auto r = api_->QueryIPPool(ctx_, q);
  EXPECT_EQ(text(r), R"(err query ip pool failed (country="U\"S" state=" CA " city="" asn="%w" page=-1 page_size=500): boom)");
  // The service normalised what the client got; the token is stripped.
  EXPECT_EQ(pool_->lastToken, "tok");
  EXPECT_EQ(pool_->lastFilter.State, "CA");
  EXPECT_EQ(pool_->lastFilter.Page, 1);
  EXPECT_EQ(pool_->lastFilter.PageSize, 200);

  // The C++ literal holds one backslash, which the message shows doubled. The facet is quoted with
  // its blanks and capital, yet reaches the client as "country".
  QueryIPPoolOptionsRequest o{" Country ", "US", "a\\b", "", "13335"};
  EXPECT_EQ(text(api_->QueryIPPoolOptions(ctx_, o)),
            R"(err query ip pool options failed (facet=" Country " country="US" state="a\\b" city="" asn="13335"): boom)");
  EXPECT_EQ(pool_->lastOptions.Facet, "country");
  EXPECT_EQ(text(api_->QueryIPPoolRegions(ctx_)), "err query ip pool regions failed: boom");
  // The my-IP failures quote no request values, just a fixed prefix and the cause.
  EXPECT_EQ(text(api_->QueryMyIPs(ctx_, {})), "err query my ip list failed: boom");
  EXPECT_EQ(text(api_->QueryMyIPCountries(ctx_, {"en"})), "err query my ip countries failed: boom");
}

TEST_F(PoolFacadeTest, SignedInRequestsReachTheClients) {
  signIn();
  // Page 2 and size 20 come back because FakePool echoes the filter. Fields the fake leaves unset
  // are still written, as "" or 0, so the frontend record keeps its full shape.
  EXPECT_EQ(text(api_->QueryIPPool(ctx_, {"US", "", "", "", 2, 20})),
            R"(ok {"total":1,"total_sum":"1","total_all":9,"page":2,"page_size":20,"results":[{"session":"s1",)"
            R"("ip":"203.0.113.9","country_short":"","country_long":"","country_name":"","region":"","city":"",)"
            R"("asn":0,"latitude":0.0,"longitude":0.0,"isp":"","domain":"","zipcode":"","timezone":""}]})");
  EXPECT_EQ(pool_->lastFilter.Country, "US");
  // The option has no translations, so its i18n member is left out rather than written empty.
  EXPECT_EQ(text(api_->QueryIPPoolOptions(ctx_, {"state", "US", "", "", ""})),
            R"(ok {"facet":"state","count":1,"items":[{"value":"US"}]})");

  // The filter has three states. Comparing optionals tells unset from false, so a false that got
  // lost on the way and became "no filter" would fail here.
  for (std::optional<bool> online : {std::optional<bool>{}, std::optional<bool>{false}, std::optional<bool>{true}}) {
    QueryMyIPsRequest q;
    q.isOnline = online;
    // The request sets no page or size; the 1 and 20 are what the service put into the filter,
    // echoed by FakeMyIP.
    EXPECT_EQ(text(api_->QueryMyIPs(ctx_, q)),
              R"(ok {"total":0,"total_sum":"0","total_all":0,"page":1,"page_size":20,"results":[]})")
        << "the my-IP service's defaults";
    EXPECT_EQ(myIP_->lastFilter.IsOnline, online);
  }
  EXPECT_EQ(text(api_->QueryMyIPCountries(ctx_, {"zh"})), R"(ok {"results":[]})");
}

TEST(PoolRecords, FullAndEmpty) {
  // The ASN is the largest unsigned 32-bit value: passing through a signed 32-bit integer would
  // turn it into -1.
  dp::IP ip{"s", "198.51.100.7", "US", "United States", "United States", "California", "Los Angeles",
            4294967295u, 34.0522, -118.2437, "ISP", "example.net", "90001", "America/Los_Angeles"};
  EXPECT_EQ(queryIPPoolResponse({}).dump(),
            R"({"total":0,"total_sum":"","total_all":0,"page":0,"page_size":0,"results":[]})");
  EXPECT_EQ(queryIPPoolResponse({1, "1", 2, 1, 10, {ip}}).dump(),
            R"({"total":1,"total_sum":"1","total_all":2,"page":1,"page_size":10,"results":[{"session":"s",)"
            R"("ip":"198.51.100.7","country_short":"US","country_long":"United States","country_name":"United States",)"
            R"("region":"California","city":"Los Angeles","asn":4294967295,"latitude":34.0522,"longitude":-118.2437,)"
            R"("isp":"ISP","domain":"example.net","zipcode":"90001","timezone":"America/Los_Angeles"}]})");

  EXPECT_EQ(queryIPPoolOptionsResponse({}).dump(), R"({"facet":"","count":0,"items":[]})");
  // The translations are given zh first and come out en first, so the output does not follow the
  // order written here. JP shows again that an empty map drops the member.
  EXPECT_EQ(queryIPPoolOptionsResponse({"country", 2, {{"US", {{"zh", "美国"}, {"en", "United States"}}}, {"JP", {}}}})
                .dump(),
            R"({"facet":"country","count":2,"items":[{"value":"US","i18n":{"en":"United States","zh":"美国"}},)"
            R"({"value":"JP"}]})");

  EXPECT_EQ(queryIPPoolRegionsResponse({}).dump(), R"({"results":[]})");
  // Built from the inside out to check the recursion over three levels. The leaf has no children
  // and must be written without that member, while the empty top-level list above stays as [].
  dp::RegionNode la{"Los Angeles", "la", {}};
  dp::RegionNode ca{"California", "ca", {la}};
  EXPECT_EQ(queryIPPoolRegionsResponse({{dp::RegionNode{"United States", "us", {ca}}}}).dump(),
            R"({"results":[{"name":"United States","value":"us","children":[{"name":"California","value":"ca",)"
            R"("children":[{"name":"Los Angeles","value":"la"}]}]}]})");

  // Mind the positional order: here the country name comes before its short code, but in the pool
  // record and in the country list below the short code comes first. Swapped strings would still
  // compile.
  dm::IP mine{7, "s7", "203.0.113.7", "Japan", "JP", "Tokyo", "Tokyo", "ISP", 1700000000, 1800000000, true};
  EXPECT_EQ(queryMyIPsResponse({1, "1", 1, 1, 20, {mine}}).dump(),
            R"({"total":1,"total_sum":"1","total_all":1,"page":1,"page_size":20,"results":[{"id":7,"session":"s7",)"
            R"("show_ip":"203.0.113.7","country":"Japan","country_short":"JP","state":"Tokyo","city":"Tokyo",)"
            R"("isp":"ISP","created_at":1700000000,"expire_at":1800000000,"is_online":true}]})");
  EXPECT_EQ(queryMyIPsResponse({}).dump(),
            R"({"total":0,"total_sum":"","total_all":0,"page":0,"page_size":0,"results":[]})");
  EXPECT_EQ(queryMyIPCountriesResponse({{"JP", "Japan", "日本"}}).dump(),
            R"({"results":[{"country_short":"JP","country":"Japan","country_name":"日本"}]})");
  EXPECT_EQ(queryMyIPCountriesResponse({}).dump(), R"({"results":[]})");
}

}  // namespace
}  // namespace ostrel::backend
