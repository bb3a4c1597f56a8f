// Local network detection against the stand-in service's geolocation shapes,
// over HTTPS trusted through OSTREL_EXTRA_CA_FILE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "infra/ipgeo/providers.h"
#include "service/local_network_service.h"
#include "sim/sim_process.h"

namespace ostrel {
namespace {

using domain::localnetwork::Info;

// Each test gets its own simulator, and SetUp points the detection code at it through the
// environment before a provider is built. TearDown removes both variables so that later tests in
// the process do not inherit them.
class LocalNetworkSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string base = sim.release();
    ASSERT_TRUE(base.starts_with("https://")) << base;
    // Four addresses joined by commas, in the order ipinfo, ipapi, ipsb, ifconfig; the tests index
    // the providers and expect the fallbacks in this same order.
    setenv("OSTREL_IPGEO_URLS",
           (base + "/geo/ipinfo/json," + base + "/geo/ipapi/json/," + base + "/geo/ipsb/geoip," + base +
            "/geo/ifconfig/json")
               .c_str(),
           1);
    setenv("OSTREL_EXTRA_CA_FILE", sim.caFile().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OSTREL_IPGEO_URLS");
    unsetenv("OSTREL_EXTRA_CA_FILE");
  }
  // An ASSERT returns only from this helper, so a refused fault marks the test failed while its
  // body runs on.
  void fault(const std::string& name, const std::string& json) {
    auto r = simtest::admin(sim, "faults/" + name, json);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  static std::vector<std::shared_ptr<const domain::localnetwork::Provider>> providers() {
    return infra::ipgeo::NewProviders();
  }
  // Builds new providers and a new service on each call, so these objects carry no answer over
  // from an earlier one. Resolve must give a value even when no provider answers.
  static Info resolve() {
    service::LocalNetworkService svc(providers());
    auto got = svc.Resolve(Context::background());
    EXPECT_TRUE(got);
    return *got;
  }

  simtest::SimProcess sim{{"--geo-ip", "198.51.100.7", "--geo-country", "DE"}};
};

TEST_F(LocalNetworkSim, EveryProviderReadsItsShape) {
  auto ps = providers();
  ASSERT_EQ(ps.size(), 4u);
  const char* names[] = {"ipinfo.io", "ip-api.com", "api.ip.sb", "ifconfig.co"};
  for (size_t i = 0; i < ps.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(ps[i]->Name(), names[i]);
    auto got = ps[i]->Detect(Context::background());
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->IP, "198.51.100.7");
    EXPECT_EQ(got->CountryCode, "DE");
    // The first provider is expected to give a country code without a name; the other three give
    // both.
    EXPECT_EQ(got->Country, i == 0 ? "" : "Germany");
    EXPECT_EQ(got->Source, names[i]);
  }
}

TEST_F(LocalNetworkSim, FailuresFallThroughInOrder) {
  struct Step {
    const char* fault;
    const char* json;
    const char* source;  // who answers once this fault is added
  };
  const Step steps[] = {
      {nullptr, nullptr, "ipinfo.io"},
      {"geo.ipinfo", R"({"status":429})", "ip-api.com"},
      {"geo.ipapi", R"({"body":"{\"status\":\"fail\",\"query\":\"198.51.100.7\"}","content_type":"application/json"})",
       "api.ip.sb"},
      {"geo.ipsb", R"({"body":"{\"ip\":\" \",\"country\":null}","content_type":"application/json"})", "ifconfig.co"},
      // Longer than the 3 s limit of an exchange.
      {"geo.ifconfig", R"({"delay_ms":4500})", ""},
  };
  // Faults add up: by the third step ipinfo and ipapi both fail, so the third provider answers. At
  // the last step all four fail and source is empty, which makes *s.source the zero terminator and
  // turns the expected IP and country code into empty strings.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.fault ? s.fault : "no fault");
    if (s.fault) fault(s.fault, s.json);
    Info got = resolve();
    EXPECT_EQ(got.Source, s.source);
    EXPECT_EQ(got.IP, *s.source ? "198.51.100.7" : "");
    EXPECT_EQ(got.CountryCode, *s.source ? "DE" : "");
    // Holds at the last step too: an unknown location does not make the user ineligible.
    EXPECT_TRUE(got.Eligible);
    EXPECT_EQ(got.NotEligibleReason, "");
  }
}

TEST_F(LocalNetworkSim, ProviderErrorsSayWhy) {
  fault("geo.ipinfo", R"({"status":429})");
  fault("geo.ipapi", R"({"body":"{\"status\":\"fail\"}","content_type":"application/json"})");
  fault("geo.ipsb", R"({"html":true})");
  auto ps = providers();
  ASSERT_EQ(ps.size(), 4u);
  auto ctx = Context::background();
  auto r1 = ps[0]->Detect(ctx);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().message(), "unexpected status: 429");
  auto r2 = ps[1]->Detect(ctx);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message(), "request status not success");
  auto r3 = ps[2]->Detect(ctx);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().message(), "unexpected status: 502");
}

TEST_F(LocalNetworkSim, ChinaIsNotEligible) {
  // The code is set in lower case here and expected as CN below.
  auto r = simtest::admin(sim, "geo", R"({"country_code":"cn"})");
  ASSERT_EQ(r.status, 200) << r.body;
  Info got = resolve();
  EXPECT_EQ(got.Source, "ipinfo.io");
  EXPECT_EQ(got.IP, "198.51.100.7");
  EXPECT_EQ(got.Country, "");
  EXPECT_EQ(got.CountryCode, "CN");
  EXPECT_FALSE(got.Eligible);
  EXPECT_EQ(got.NotEligibleReason, "not eligible");
}

TEST_F(LocalNetworkSim, WithoutTheExtraCAEveryProviderFails) {
  // Removed before the providers are built, so none of them can have picked the file up. The
  // direct Detect shows the failure itself; Resolve turns it into an empty, eligible result.
  unsetenv("OSTREL_EXTRA_CA_FILE");
  auto ps = providers();
  ASSERT_EQ(ps.size(), 4u);
  auto direct = ps[0]->Detect(Context::background());
  ASSERT_FALSE(direct);
  Info got = resolve();
  EXPECT_EQ(got.Source, "");
  EXPECT_EQ(got.IP, "");
  EXPECT_TRUE(got.Eligible);
}

}  // namespace
}  // namespace ostrel
