/*
 * Checks the small text helpers around the API's requests and replies: reading a status code sent
 * as a number or a string, encoding a query, masking secrets, shortening text and reading the
 * debug switch. The helpers do not depend on one another, and each test is a table of inputs and
 * exact results. Only the debug switch touches shared state, the process environment.
 */
#include <gtest/gtest.h>

#include "infra/ostrelapi/flexible_code.h"
#include "infra/ostrelapi/form_query.h"
#include "infra/ostrelapi/trace.h"
#include "platform/environment.h"

namespace ostrel::infra::ostrelapi {
namespace {

TEST(FlexibleCode, AcceptedForms) {
  struct Case {
    const char* raw;
    int64_t want;
  } cases[] = {
      {"200", 200},     {" 200 ", 200},   {"-7", -7},          {"200.0", 200},   {"199.5", 200},
      {"-0.5", -1},     {"0.4", 0},       {"2.5e2", 250},      {"null", 0},      {"", 0},
      {"  ", 0},        {"\"200\"", 200}, {"\" 0 \"", 0},      {"\"\"", 0},      {"\"  \"", 0},
      {"\"1.5\"", 2},   {"\"-2.5\"", -3}, {"\"+3\"", 3},       {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto got = flexibleCode(c.raw);
    ASSERT_TRUE(got) << c.raw << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.raw;
  }
}

TEST(FlexibleCode, RejectedForms) {
  // A quoted "null" is refused although the bare word reads as 0. 1e999 is beyond the range of a
  // double, and \x is no JSON escape.
  for (const char* raw : {"true", "false", "{}", "{\"a\":1}", "[]", "\"abc\"", "\"null\"", "1e999", "\"\\x\"", "\"nan\""}) {
    EXPECT_FALSE(flexibleCode(raw)) << raw;
  }
}

TEST(FormQuery, SortsKeysAndEscapes) {
  EXPECT_EQ(encodeQuery({{"state", ""}, {"asn", ""}, {"page", "1"}}), "asn=&page=1&state=");
  // A space becomes "+", and é is escaped as its two UTF-8 bytes.
  EXPECT_EQ(encodeQuery({{"lang", "zh TW&x=1/é"}}), "lang=zh+TW%26x%3D1%2F%C3%A9");
  // Byte order: upper case sorts before lower case.
  EXPECT_EQ(encodeQuery({{"b", "1"}, {"B", "2"}}), "B=2&b=1");
}

// Everything but the masked values must come through byte for byte, even the spaces around a colon
// and text that is not JSON. The escaped quote in p\"q must not end the value early, or the rest
// of the password would show.
TEST(MaskSecrets, MasksTokenAndPasswdAtAnyDepth) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"code":200,"token":"abc.def","msg":"ok"})", R"({"code":200,"token":"******","msg":"ok"})"},
      {R"({"results":[{"suname":"u","passwd":"p\"q"}],"token" : "t"})",
       R"({"results":[{"suname":"u","passwd":"******"}],"token" : "******"})"},
      // Only string values are masked; a key spelled with an escape still counts.
      {R"({"token":null,"tok\u0065n":"x","note":"token"})", R"({"token":null,"tok\u0065n":"******","note":"token"})"},
      {R"(<html>token</html>)", R"(<html>token</html>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSecrets(c.in), c.want) << c.in;
}

TEST(Excerpt, CutsAt400Bytes) {
  EXPECT_EQ(excerpt(std::string(400, 'a')), std::string(400, 'a'));
  // The dots come on top of the 400 bytes, so a cut text is 403 long.
  EXPECT_EQ(excerpt(std::string(401, 'a')), std::string(400, 'a') + "...");
}

TEST(HttpDebug, ReadsSwitchOnEveryCall) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{" TRUE ", true}, {"1", true}, {"On", true}, {"yes", true}, {"2", false}, {"enabled", false}, {"", false}};
  for (const auto& c : cases) {
    platform::setEnv("OSTREL_DEBUG_HTTP", c.value);
    EXPECT_EQ(httpDebugEnabled(), c.on) << c.value;
  }
  // Removes the variable for later tests in this process, and shows that unset means off.
  platform::unsetEnv("OSTREL_DEBUG_HTTP");
  EXPECT_FALSE(httpDebugEnabled());
}

}  // namespace
}  // namespace ostrel::infra::ostrelapi
