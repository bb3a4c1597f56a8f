/*
 * Feeds fixed reply bodies to the parsers of four geolocation services and checks the list of
 * addresses those services are asked at. Each service spells its members in its own way, so a case
 * pairs a body with a parser through a function pointer, and all of them must end in the same
 * trimmed Info with an upper-case country code. Bad replies must come back as errors, not as empty
 * results. The address tests cover the defaults and an override that replaces the URLs by
 * position. None of it needs a network.
 */
#include <gtest/gtest.h>

#include "infra/ipgeo/parsers.h"
#include "infra/ipgeo/providers.h"

namespace ostrel::infra::ipgeo {
namespace {

struct Case {
  const char* name;
  Result<Info> (*parse)(std::string_view);
  const char* body;
  const char* ip;
  // The country's name, which stays empty for a service that sends only the code.
  const char* country;
  const char* code;
};

TEST(IPGeoParsers, MapTheirShape) {
  // ipinfo's "country" is a code, so it fills CountryCode and leaves Country empty. ifconfig takes
  // the code from country_iso, which the stray "XX" in country_code proves. The \n in the raw
  // string is a JSON escape, so the status holds a real newline that must be trimmed.
  const Case cases[] = {
      {"ipinfo code in country", parseIPInfo, R"({"ip":" 1.2.3.4 ","country":" cn ","city":"x"})", "1.2.3.4", "", "CN"},
      {"ipinfo ignores names", parseIPInfo, R"({"ip":"1.2.3.4","country":"US","country_name":"United States"})",
       "1.2.3.4", "", "US"},
      {"ipapi success", parseIPAPI,
       R"({"status":"success","query":"5.6.7.8","country":" Germany ","countryCode":"de"})", "5.6.7.8", "Germany", "DE"},
      {"ipapi status case and space", parseIPAPI, R"({"status":"  SUCCESS\n","query":"5.6.7.8"})", "5.6.7.8", "", ""},
      {"ipsb", parseIPSB, R"({"ip":"2001:db8::1","country":"Japan","country_code":"jp"})", "2001:db8::1", "Japan", "JP"},
      {"ifconfig", parseIfconfig, R"({"ip":"9.9.9.9","country":"France","country_iso":"fr","country_code":"XX"})",
       "9.9.9.9", "France", "FR"},
      {"missing and null members", parseIfconfig, R"({"ip":null})", "", "", ""},
      {"empty object", parseIPSB, "{}", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.parse(c.body);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->IP, c.ip);
    EXPECT_EQ(got->Country, c.country);
    EXPECT_EQ(got->CountryCode, c.code);
    // A parser does not know which provider called it, so it leaves Source empty.
    EXPECT_EQ(got->Source, "");
  }
}

TEST(IPGeoParsers, RejectBadReplies) {
  struct Bad {
    const char* name;
    Result<Info> (*parse)(std::string_view);
    const char* body;
  };
  // A member of the wrong type fails the whole reply, whereas a null or missing one merely reads
  // as empty.
  const Bad cases[] = {
      {"not JSON", parseIPInfo, "<html>rate limited</html>"},
      {"empty body", parseIPSB, ""},
      {"truncated", parseIfconfig, R"({"ip":"1.2.3.4","coun)"},
      {"array", parseIPInfo, R"(["1.2.3.4"])"},
      {"ip is a number", parseIPSB, R"({"ip":1234})"},
      {"code is an object", parseIfconfig, R"({"ip":"1.2.3.4","country_iso":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.parse(c.body));
  }
}

// The address in the body must not be used unless the status says success. A missing status fails
// too, and "successful" shows that the whole word is compared, not its start.
TEST(IPGeoParsers, IPAPIWantsSuccessStatus) {
  for (const char* body : {R"({"status":"fail","query":"1.2.3.4","countryCode":"US"})",
                           R"({"query":"1.2.3.4","countryCode":"US"})", R"({"status":"successful","query":"1.2.3.4"})"}) {
    SCOPED_TRACE(body);
    auto got = parseIPAPI(body);
    ASSERT_FALSE(got);
    EXPECT_TRUE(is(got.error(), ErrStatusNotSuccess));
    EXPECT_EQ(got.error().message(), "request status not success");
  }
}

TEST(IPGeoProviders, DefaultAddressesInOrder) {
  auto got = ProviderAddresses("");
  ASSERT_TRUE(got);
  const std::pair<const char*, const char*> want[] = {{"ipinfo.io", "https://ipinfo.io/json"},
                                                      {"ip-api.com", "http://ip-api.com/json/"},
                                                      {"api.ip.sb", "https://api.ip.sb/geoip"},
                                                      {"ifconfig.co", "https://ifconfig.co/json"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*got)[i].name, want[i].first);
    EXPECT_EQ((*got)[i].url, want[i].second);
  }
}

// The override is one comma-separated string. Each URL takes the slot at its position, spaces
// around it are dropped, and the slot keeps its name.
TEST(IPGeoProviders, OverrideReplacesURLsAndKeepsNames) {
  auto got = ProviderAddresses("http://a/1, http://b/2,http://c/3 ,http://d/4");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].url, "http://a/1");
  EXPECT_EQ((*got)[1].url, "http://b/2");
  EXPECT_EQ((*got)[2].url, "http://c/3");
  EXPECT_EQ((*got)[3].url, "http://d/4");
  EXPECT_EQ((*got)[0].name, "ipinfo.io");
  EXPECT_EQ((*got)[3].name, "ifconfig.co");

  // Too few, too many and an empty entry are all refused, since URLs are matched to names by
  // position alone.
  for (const char* bad : {"http://a/1", "http://a,http://b,http://c", "http://a,,http://c,http://d",
                          "http://a,http://b,http://c,http://d,http://e"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ProviderAddresses(bad));
  }
}

}  // namespace
}  // namespace ostrel::infra::ipgeo
