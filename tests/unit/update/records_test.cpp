// The update records as JSON, the decoding of the manifest and of the start
// request, and the options read from the environment.
#include <gtest/gtest.h>

#include "platform/environment.h"
#include "update/records.h"
#include "update/update_service.h"

namespace ostrel::update {
namespace {

TEST(UpdateRecords, ProgressPayloadOmitsZerosAndEmptyMessage) {
  struct Case {
    UpdateProgressPayload p;
    std::string want;
  };
  for (const auto& c : {
           Case{{"preparing", 0, 0, ""}, R"({"stage":"preparing","percent":0.0})"},
           Case{{"downloading", 16384, 65536, ""}, R"({"stage":"downloading","downloaded":16384,"total":65536,"percent":25.0})"},
           Case{{"downloading", 100, -1, ""}, R"({"stage":"downloading","downloaded":100,"total":-1,"percent":0.0})"},
           Case{{"downloaded", 65536, 65536, ""}, R"({"stage":"downloaded","downloaded":65536,"total":65536,"percent":100.0})"},
           Case{{"downloading", 70000, 65536, ""}, R"({"stage":"downloading","downloaded":70000,"total":65536,"percent":100.0})"},
           Case{{"downloading", 0, 10, ""}, R"({"stage":"downloading","total":10,"percent":0.0})"},
           Case{{"error", 0, 0, "downloaded installer is empty"},
                R"({"stage":"error","percent":0.0,"message":"downloaded installer is empty"})"},
           Case{{"handoff", 0, 0, ""}, R"({"stage":"handoff","percent":0.0})"},
       }) {
    EXPECT_EQ(toJson(c.p).dump(), c.want);
  }
  EXPECT_DOUBLE_EQ(progressPercent(1, 3), 100.0 / 3);
}

TEST(UpdateRecords, CheckResultMembersInOrder) {
  UpdateCheckResponse r{" App", "linux", "amd64", "1.0.8", "v1.0.9", true, false, "https://h/x.sh"};
  EXPECT_EQ(toJson(r).dump(),
            R"({"app":" App","platform":"linux","arch":"amd64","current_version":"1.0.8",)"
            R"("latest_version":"v1.0.9","has_update":true,"force":false,"url":"https://h/x.sh"})");
}

TEST(UpdateRecords, ManifestDecoding) {
  auto m = decodeManifest(R"({"app":"ostrel-desktop","platform":"linux","arch":"amd64","version":"1.0.9",
                               "force":true,"url":"https://h/x.sh","sha256":"AB12","notes":{"a":[1]}})");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->app, "ostrel-desktop");
  EXPECT_EQ(m->platform, "linux");
  EXPECT_EQ(m->arch, "amd64");
  EXPECT_EQ(m->version, "1.0.9");
  EXPECT_TRUE(m->force);
  EXPECT_EQ(m->url, "https://h/x.sh");
  EXPECT_EQ(m->sha256, "AB12");

  struct Case {
    std::string body, error;  // error "" = decodes
  };
  for (const auto& c : {
           Case{"null", ""},
           Case{"{}", ""},
           Case{R"({"version":null,"force":null,"url":null})", ""},
           Case{R"({"sha256":5})", ""},  // a digest of another type counts as not sent
           Case{" \n ", "empty body"},
           Case{"", "empty body"},
           Case{"[]", "manifest must be a JSON object"},
           Case{"\"1.0.9\"", "manifest must be a JSON object"},
           Case{"{", "invalid JSON at byte 2"},
           Case{"<html>", "invalid JSON at byte 1"},
           Case{"{} x", "invalid JSON at byte 4"},
           Case{R"({"notes":1e999,"version":"1.0.9"})", "invalid JSON: number out of range"},
           Case{R"({"version":1.1})", "\"version\" must be a string"},
           Case{R"({"url":["https://h/x"]})", "\"url\" must be a string"},
           Case{R"({"app":{}})", "\"app\" must be a string"},
           Case{R"({"force":"true"})", "\"force\" must be a boolean"},
           Case{R"({"force":1})", "\"force\" must be a boolean"},
       }) {
    auto got = decodeManifest(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.body << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message(), c.error) << c.body;
    }
  }
  EXPECT_EQ(decodeManifest("null")->version, "");
  EXPECT_EQ(decodeManifest(R"({"sha256":5})")->sha256, "");
}

TEST(UpdateRecords, StartRequestDecodingNeverThrows) {
  struct Case {
    std::string arg, want;  // want: "url=..." or the error text
  };
  for (const auto& c : {
           Case{"", "url="},
           Case{"null", "url="},
           Case{"{}", "url="},
           Case{R"({"url":null})", "url="},
           Case{R"({"url":" https://h/x.sh ","other":[1,2]})", "url= https://h/x.sh "},
           Case{R"({"url":5})", "invalid request: \"url\" must be a string"},
           Case{R"({"url":{"href":"x"}})", "invalid request: \"url\" must be a string"},
           Case{"[\"https://h/x.sh\"]", "invalid request: body must be a JSON object"},
           Case{"\"https://h/x.sh\"", "invalid request: body must be a JSON object"},
           Case{"{\"url\":", "invalid request: malformed JSON"},
           Case{R"({"url":1e999})", "invalid request: malformed JSON"},
           Case{"{\"url\":\"\xff\"}", "invalid request: malformed JSON"},
           Case{std::string(5000, '[') + std::string(5000, ']'), "invalid request: nesting deeper than 64 levels"},
       }) {
    auto got = decodeStartUpdateRequest(c.arg);
    EXPECT_EQ(got ? "url=" + got->url : got.error().message(), c.want) << c.arg.substr(0, 40);
  }
}

TEST(UpdateOptionsFromEnvironment, ManifestAddressAndExtraRoots) {
  platform::unsetEnv("OSTREL_RELEASE_BASE_URL");
  platform::unsetEnv("OSTREL_EXTRA_CA_FILE");
  UpdateOptions o = DefaultUpdateOptions();
  EXPECT_TRUE(o.manifestURL.starts_with("https://")) << o.manifestURL;
  EXPECT_TRUE(o.manifestURL.ends_with("/ostrel/release/latest-release.json")) << o.manifestURL;
  EXPECT_EQ(o.extraCAFile, "");

  platform::setEnv("OSTREL_RELEASE_BASE_URL", "");
  EXPECT_EQ(DefaultUpdateOptions().manifestURL, o.manifestURL) << "empty counts as unset";
  platform::setEnv("OSTREL_RELEASE_BASE_URL", "https://127.0.0.1:9//");
  platform::setEnv("OSTREL_EXTRA_CA_FILE", "/tmp/ca.pem");
  o = DefaultUpdateOptions();
  EXPECT_EQ(o.manifestURL, "https://127.0.0.1:9/ostrel/release/latest-release.json");
  EXPECT_EQ(o.extraCAFile, "/tmp/ca.pem");
  EXPECT_EQ(o.exePath, "") << "the running program by default";
  platform::unsetEnv("OSTREL_RELEASE_BASE_URL");
  platform::unsetEnv("OSTREL_EXTRA_CA_FILE");
}

}  // namespace
}  // namespace ostrel::update
