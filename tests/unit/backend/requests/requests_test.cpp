// Decoding of the request records from hostile and ordinary JSON text.
#include "backend/requests/requests.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel::backend {
namespace {

Result<CreateForwardRequest> forward(std::string_view text) {
  OSTREL_TRY(auto body, parseRequestBody(text));
  return decodeCreateForwardRequest(body);
}

std::string errorOf(const Result<CreateForwardRequest>& r) { return r ? std::string("<ok>") : r.error().message(); }

struct Refused {
  std::string name, text, error;
};

class ForwardRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ForwardRefused, GivesClearText) { EXPECT_EQ(errorOf(forward(GetParam().text)), GetParam().error); }

const std::string kNotObject = "invalid request: body must be a JSON object";
const std::string kMalformed = "invalid request: malformed JSON";
const std::string kTooDeep = "invalid request: nesting deeper than 64 levels";

INSTANTIATE_TEST_SUITE_P(
    Hostile, ForwardRefused,
    ::testing::Values(
        Refused{"array", "[1,2]", kNotObject}, Refused{"string", "\"x\"", kNotObject},
        Refused{"number", "42", kNotObject}, Refused{"boolean", "true", kNotObject},
        Refused{"unterminated", "{\"session\":", kMalformed}, Refused{"trailing", "{} {}", kMalformed},
        Refused{"bad_utf8", "{\"session\":\"\xff\"}", kMalformed},
        Refused{"float_overflow", "{\"local_port\":1e400}", kMalformed},
        Refused{"deep_arrays", std::string(65, '[') + std::string(65, ']'), kTooDeep},
        Refused{"deep_member", "{\"city\":" + std::string(70, '[') + std::string(70, ']') + "}", kTooDeep},
        Refused{"deep_unterminated", std::string(200000, '{'), kTooDeep},
        Refused{"port_text", "{\"local_port\":\"80\"}", "invalid request: \"local_port\" must be an integer"},
        Refused{"port_fraction", "{\"local_port\":1.5}", "invalid request: \"local_port\" must be an integer"},
        Refused{"port_bool", "{\"local_port\":true}", "invalid request: \"local_port\" must be an integer"},
        Refused{"port_huge", "{\"local_port\":99999999999999999999}", "invalid request: \"local_port\" is out of range"},
        Refused{"port_uint_max", "{\"local_port\":18446744073709551615}",
                "invalid request: \"local_port\" is out of range"},
        Refused{"port_past_int_max", "{\"local_port\":9223372036854775808}",
                "invalid request: \"local_port\" is out of range"},
        Refused{"session_number", "{\"session\":123}", "invalid request: \"session\" must be a string"},
        Refused{"session_object", "{\"session\":{}}", "invalid request: \"session\" must be a string"},
        Refused{"skip_text", "{\"skip_extract\":\"true\"}", "invalid request: \"skip_extract\" must be a boolean"},
        Refused{"skip_number", "{\"skip_extract\":1}", "invalid request: \"skip_extract\" must be a boolean"}),
    [](const auto& p) { return p.param.name; });

TEST(ForwardDecoding, AbsentEmptyAndNullMembersKeepZeroValues) {
  for (std::string_view text : {"", "  ", "null", "{}", "{\"session\":null,\"local_port\":null,\"skip_extract\":null}",
                                "{\"unknown\":[1,{\"x\":2}]}"}) {
    auto r = forward(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(r->session, "") << text;
    EXPECT_EQ(r->localPort, 0) << text;
    EXPECT_FALSE(r->skipExtract) << text;
  }
}

TEST(ForwardDecoding, EveryMemberByItsKeyAsReceived) {
  auto r = forward(
      R"({"session":" s1 ","exit_ip":"203.0.113.9","country":"US","state":"CA","city":"Los Angeles",)"
      R"("local_port":20001,"source":" IP_POOL ","skip_extract":true})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->session, " s1 ");
  EXPECT_EQ(r->exitIP, "203.0.113.9");
  EXPECT_EQ(r->country, "US");
  EXPECT_EQ(r->state, "CA");
  EXPECT_EQ(r->city, "Los Angeles");
  EXPECT_EQ(r->localPort, 20001);
  EXPECT_EQ(r->source, " IP_POOL ");
  EXPECT_TRUE(r->skipExtract);
}

TEST(ForwardDecoding, IntegerEdges) {
  struct Case {
    std::string text;
    int64_t want;
  };
  for (const auto& c : {Case{"9223372036854775807", std::numeric_limits<int64_t>::max()},
                        Case{"-9223372036854775808", std::numeric_limits<int64_t>::min()},
                        Case{"-1", -1}, Case{"8080.0", 8080}, Case{"2e3", 2000}}) {
    auto r = forward("{\"local_port\":" + c.text + "}");
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->localPort, c.want) << c.text;
  }
}

TEST(ForwardDecoding, BracketsInsideStringsDoNotCountAsNesting) {
  const std::string deep(500, '[');
  auto r = forward(R"({"session":"a\")" + deep + R"(","city":"\\)" + deep + "\"}");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->session, "a\"" + deep);
  EXPECT_EQ(r->city, "\\" + deep);
}

TEST(BatchDecoding, ItemsAreDecodedAndTheirFailuresNamed) {
  struct Case {
    std::string text, error;
    size_t count;
  };
  for (const auto& c : {
           Case{R"({"items":[{"session":"a","local_port":1},{"session":"b"}]})", "", 2},
           Case{R"({"items":[]})", "", 0},
           Case{R"({})", "", 0},
           Case{R"({"items":{}})", "invalid request: \"items\" must be a list", 0},
           Case{R"({"items":"x"})", "invalid request: \"items\" must be a list", 0},
           Case{R"({"items":[{}, 5]})", "invalid request: \"items[1]\" must be an object", 0},
           Case{R"({"items":[{"local_port":"x"}]})", "invalid request: \"items[0].local_port\" must be an integer", 0},
       }) {
    auto body = parseRequestBody(c.text);
    ASSERT_TRUE(body) << c.text;
    auto r = decodeBatchCreateForwardsRequest(*body);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    ASSERT_EQ(r->items.size(), c.count) << c.text;
  }
  auto r = decodeBatchCreateForwardsRequest(*parseRequestBody(R"({"items":[{"session":"a","local_port":1},{}]})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->items[0].session, "a");
  EXPECT_EQ(r->items[0].localPort, 1);
  EXPECT_EQ(r->items[1].session, "");
}

TEST(OtherDecoding, NullableOnlineFilter) {
  struct Case {
    std::string text;
    std::optional<bool> want;
    bool ok;
  };
  for (const auto& c : {Case{"{}", std::nullopt, true}, Case{R"({"is_online":null})", std::nullopt, true},
                        Case{R"({"is_online":true})", true, true}, Case{R"({"is_online":false})", false, true},
                        Case{R"({"is_online":"yes"})", std::nullopt, false},
                        Case{R"({"is_online":0})", std::nullopt, false}}) {
    auto r = decodeQueryMyIPsRequest(*parseRequestBody(c.text));
    ASSERT_EQ(static_cast<bool>(r), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.error().message(), "invalid request: \"is_online\" must be true, false or null");
      continue;
    }
    EXPECT_EQ(r->isOnline, c.want) << c.text;
  }
}

TEST(OtherDecoding, FailureTextNeverCarriesTheValue) {
  auto r = decodeLoginRequest(*parseRequestBody(R"({"email":"a@b.c","password":["hunter2"]})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid request: \"password\" must be a string");
  auto ok = decodeLoginRequest(*parseRequestBody(R"({"email":"a@b.c","password":" p w "})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->email, "a@b.c");
  EXPECT_EQ(ok->password, " p w ");
}

TEST(OtherDecoding, DecodersRefuseANonObjectBody) {
  const nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  EXPECT_EQ(decodeSaveSettingsRequest(arr).error().message(), kNotObject);
  EXPECT_EQ(decodeStartProgramRequest(arr).error().message(), kNotObject);
  EXPECT_EQ(decodeReleaseForwardRequest(nlohmann::ordered_json("x")).error().message(), kNotObject);
}

}  // namespace
}  // namespace ostrel::backend
