// The HTTPS release server and the geolocation reply shapes.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/sim_process.h"

namespace ostrel::simtest {
namespace {

// `extra` goes ahead of the CA file and the URL. `path` is appended as it stands, so it must begin
// with a slash.
CurlReply https(const SimProcess& sim, const std::string& path, std::vector<std::string> extra = {}) {
  extra.insert(extra.end(), {"--cacert", sim.caFile(), sim.release() + path});
  return curl(extra);
}

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before sha256sum reads it. The first 64 characters of the output are the hex digest, and the
// file name follows. Without output the result is empty and the comparison fails.
std::string sha256Of(const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/sim-installer";
  std::ofstream(path, std::ios::binary) << bytes;
  const Output o = run({"sha256sum", path});
  return o.out.substr(0, 64);
}

TEST(SimRelease, ManifestMatchesTheInstallerOverVerifiedTls) {
  SimProcess sim;
  const CurlReply m = https(sim, "/ostrel/release/latest-release.json");
  ASSERT_EQ(m.status, 200) << m.body;
  const Json manifest = m.json();
  for (const char* k : {"app", "platform", "arch", "version", "url", "sha256"}) EXPECT_TRUE(manifest[k].is_string()) << k;
  EXPECT_EQ(manifest["app"], "ostrel-desktop");
  EXPECT_FALSE(manifest["force"].get<bool>());
  const std::string url = manifest["url"];
  // rfind from position 0 tests for a prefix. It has to be an ASSERT because the next step cuts
  // the prefix off by its length to get the path.
  ASSERT_EQ(url.rfind(sim.release(), 0), 0u) << url;
  const CurlReply installer = https(sim, url.substr(sim.release().size()));
  EXPECT_EQ(installer.status, 200);
  EXPECT_FALSE(installer.body.empty());
  EXPECT_EQ(manifest["sha256"], sha256Of(installer.body));

  // Without the CA file the certificate is not trusted.
  EXPECT_EQ(curl({sim.release() + "/ostrel/release/latest-release.json"}).exitCode, 60);
}

TEST(SimRelease, EveryManifestMemberAndTheBodyCanBeSet) {
  SimProcess sim({"--release-version", "2.0.0", "--release-force", "--release-arch", "arm64", "--installer-text",
                  "abc"});
  Json m = https(sim, "/ostrel/release/latest-release.json").json();
  EXPECT_EQ(m["version"], "2.0.0");
  EXPECT_EQ(m["force"], true);
  EXPECT_EQ(m["arch"], "arm64");
  // The digest is not passed on the command line: the sim has to derive it from the installer
  // text.
  EXPECT_EQ(m["sha256"], sha256Of("abc"));

  // The given sha256 is reported as it is, even though it does not match the new body, so a test
  // can stage a mismatch.
  ASSERT_EQ(admin(sim, "release",
                  R"({"app":"other","platform":"windows","url":"http://example.invalid/x.exe","sha256":"00",
                      "body":"0123456789","no_content_length":true})")
                .status,
            200);
  m = https(sim, "/ostrel/release/latest-release.json").json();
  EXPECT_EQ(m["app"], "other");
  EXPECT_EQ(m["platform"], "windows");
  EXPECT_EQ(m["url"], "http://example.invalid/x.exe");
  EXPECT_EQ(m["sha256"], "00");
  // "-D -" makes curl write the response headers to standard output ahead of the body.
  // `noLength.body` therefore holds both, which is why the header is searched for there and the
  // payload is compared with the last ten characters.
  const CurlReply noLength = https(sim, "/ostrel/release/download/x", {"-D", "-"});
  EXPECT_EQ(noLength.status, 200);
  EXPECT_EQ(noLength.body.find("Content-Length"), std::string::npos) << noLength.body;
  EXPECT_EQ(noLength.body.substr(noLength.body.size() - 10), "0123456789");

  // An empty body counts as a set value and is served as such, while a null url brings back the
  // sim's own address.
  ASSERT_EQ(admin(sim, "release", R"({"body":"","no_content_length":false,"url":null})").status, 200);
  const CurlReply empty = https(sim, "/ostrel/release/download/x");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(https(sim, "/ostrel/release/latest-release.json").json()["url"].get<std::string>().rfind(sim.release(), 0),
            0u);

  // The 3000 ms delay outlasts curl's limit of one second, and 28 is curl's exit code for a
  // timeout.
  ASSERT_EQ(admin(sim, "release", R"({"body":"slow body","slow_ms":3000,"chunk_size":4})").status, 200);
  EXPECT_EQ(https(sim, "/ostrel/release/download/x", {"--max-time", "1"}).exitCode, 28);
}

TEST(SimGeo, FourShapesOnTheirOwnPaths) {
  SimProcess sim({"--geo-ip", "198.51.100.9", "--geo-country", "DE"});
  struct Shape {
    std::string path;
    std::string ipKey;
    std::string codeKey;
    std::string nameKey;  // empty: this shape carries no name
  };
  // The same three facts under the key names of each shape; the path selects the shape.
  const std::vector<Shape> shapes = {
      {"/geo/ipinfo/json", "ip", "country", ""},
      {"/geo/ipapi/json/", "query", "countryCode", "country"},
      {"/geo/ipsb/geoip", "ip", "country_code", "country"},
      {"/geo/ifconfig/json", "ip", "country_iso", "country"},
  };
  // Fetches each shape over both the API address and the HTTPS server, which must agree. The trace
  // names the path in a failure.
  auto check = [&](const std::string& ip, const std::string& code, const std::string& name) {
    for (const auto& s : shapes) {
      SCOPED_TRACE(s.path);
      for (const Json& j : {apiGet(sim, s.path).json(), https(sim, s.path).json()}) {
        EXPECT_EQ(j[s.ipKey], ip);
        EXPECT_EQ(j[s.codeKey], code);
        if (!s.nameKey.empty()) {
          EXPECT_EQ(j[s.nameKey], name);
        }
      }
    }
  };
  // Only the code DE was given at the start, so the sim supplies the country name itself.
  check("198.51.100.9", "DE", "Germany");
  EXPECT_EQ(apiGet(sim, "/geo/ipapi/json/").json()["status"], "success");
  ASSERT_EQ(admin(sim, "geo", R"({"country_code":"CN","country":"China"})").status, 200);
  check("198.51.100.9", "CN", "China");
  // This comes last, since check() would no longer get a normal reply from this path.
  ASSERT_EQ(admin(sim, "faults/geo.ipinfo", R"({"status":429})").status, 200);
  EXPECT_EQ(apiGet(sim, "/geo/ipinfo/json").status, 429);
}

}  // namespace
}  // namespace ostrel::simtest
