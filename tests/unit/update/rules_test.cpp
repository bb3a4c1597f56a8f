// The pure rules of the self-update: version order, which manifest fits this
// build, the installer's file name, the updater's command line and the lines
// of the update log.
#include "update/rules.h"

#include <gtest/gtest.h>

#include "update/https_get.h"

namespace ostrel::update {
namespace {

TEST(UpdateVersions, ParseDropsOneLeadingVThenOneVAndReadsLeadingDigits) {
  struct Case {
    std::string text;
    std::vector<int64_t> want;
  };
  for (const auto& c : {
           Case{"1.0.9", {1, 0, 9}},
           Case{"v1.0.9", {1, 0, 9}},
           Case{"V1.0.9", {1, 0, 9}},
           Case{"vV1.0.9", {1, 0, 9}},
           Case{"Vv1.0.9", {0, 0, 9}},  // only "V" is removed; "v1" has no leading digits
           Case{"vv1", {0}},
           Case{" v1.0.9", {0, 0, 9}},  // the "v" is looked for before trimming
           Case{"v 1.0.9 ", {1, 0, 9}},
           Case{"1.0.8-beta", {1, 0, 8}},
           Case{"1. 2 .3", {1, 2, 3}},
           Case{"01.002", {1, 2}},
           Case{"1..2", {1, 0, 2}},
           Case{"1.", {1, 0}},
           Case{"-1.+2", {0, 0}},
           Case{"9223372036854775807", {9223372036854775807}},
           Case{"9223372036854775808.1", {0, 1}},  // overflow gives 0
           Case{"", {}},
           Case{"  ", {}},
           Case{"v", {}},
       }) {
    EXPECT_EQ(parseVersion(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(UpdateVersions, CompareWalksTheLongerListWithMissingAsZero) {
  struct Case {
    std::string left, right;
    int want;
  };
  for (const auto& c : {
           Case{"1.0.9", "1.0.8", 1},
           Case{"1.0.8", "1.0.8", 0},
           Case{"v1.0.8", "1.0.8", 0},
           Case{"1.0.8.0", "1.0.8", 0},
           Case{"1.0.8-beta", "1.0.8", 0},
           Case{"1.0.10", "1.0.9", 1},
           Case{"1.0.9", "1.0.10", -1},
           Case{"2", "1.9.9", 1},
           Case{"1.9.9", "2", -1},
           Case{" v1.0.9", "1.0.8", -1},
           Case{"1.0.8.1", "1.0.8", 1},
           Case{"1", "1.0.0.0.0", 0},
           Case{"", "0.0", 0},
           Case{"", "0.0.1", -1},
           Case{"99999999999999999999", "1", -1},
           Case{"9223372036854775807", "9223372036854775806", 1},
       }) {
    EXPECT_EQ(compareVersions(c.left, c.right), c.want) << c.left << " vs " << c.right;
  }
}

TEST(UpdateBuildMatch, BlankOrThisBuildInAnyCase) {
  struct Case {
    std::string app, platform, arch;
    bool linux, windows;  // holds on a Linux build, on a Windows build
  };
  for (const auto& c : {
           Case{"", "", "", true, true},
           Case{" \t", " ", "\n", true, true},
           Case{"ostrel-desktop", "linux", "amd64", true, false},
           Case{"OSTREL-Desktop", "LINUX", "AMD64", true, false},
           Case{" ostrel-desktop\t", " Linux ", " amd64 ", true, false},
           Case{"ostrel-desktop", "windows", "amd64", false, true},
           Case{"", "Windows", "", false, true},
           Case{"other-app", "", "", false, false},
           Case{"ostrel", "", "", false, false},
           Case{"ostrel desktop", "", "", false, false},
           Case{"ostrel-desktop-x", "", "", false, false},
           Case{"", "", "arm64", false, false},
           Case{"", "", "x86_64", false, false},
           Case{"", "darwin", "", false, false},
       }) {
    const LatestManifest m{c.app, c.platform, c.arch, "9", false, "https://h/x", ""};
    EXPECT_EQ(matchesBuild(m, {"linux", "amd64"}), c.linux) << c.app << '|' << c.platform << '|' << c.arch;
    EXPECT_EQ(matchesBuild(m, {"windows", "amd64"}), c.windows) << c.app << '|' << c.platform << '|' << c.arch;
  }
  EXPECT_EQ(kThisBuild.platform, OSTREL_TEST_SYSTEM) << "the system this test is built for";
  EXPECT_EQ(kThisBuild.arch, "amd64");
}

TEST(UpdateBuildMatch, CheckResultKeepsTheManifestAsReceived) {
  const LatestManifest other{" Other ", "LINUX", "", " 9.9 ", true, "  https://h/x.sh \n", "ab"};
  UpdateCheckResponse r = checkResult(other, "1.0.8", {"linux", "amd64"});
  EXPECT_EQ(r.app, " Other ");
  EXPECT_EQ(r.platform, "LINUX");
  EXPECT_EQ(r.latestVersion, " 9.9 ");
  EXPECT_EQ(r.currentVersion, "1.0.8");
  EXPECT_FALSE(r.hasUpdate) << "another application never updates this one";
  EXPECT_TRUE(r.force) << "force is passed through without an update";
  EXPECT_EQ(r.url, "https://h/x.sh");

  const LatestManifest newer{"", "linux", "amd64", "1.0.9", false, "https://h/x.sh", ""};
  EXPECT_TRUE(checkResult(newer, "1.0.8", {"linux", "amd64"}).hasUpdate);
  EXPECT_FALSE(checkResult(newer, "1.0.9", {"linux", "amd64"}).hasUpdate);
  EXPECT_FALSE(checkResult(newer, "1.0.8", {"windows", "amd64"}).hasUpdate);
}

TEST(UpdateInstallerName, LastElementOrTheVersionedFallback) {
  struct Case {
    std::string url, latest;
    Platform platform;
    std::string want;
  };
  const Platform L = Platform::Linux, W = Platform::Windows;
  for (const auto& c : {
           Case{"https://h/d/ostrel-desktop-1.0.9-installer.run", "1.0.9", L, "ostrel-desktop-1.0.9-installer.run"},
           Case{"  https://h/d/setup.sh \n", "1.0.9", L, "setup.sh"},
           Case{"https://h/d/setup.sh?sig=a&x=1", "1.0.9", L, "setup.sh?sig=a&x=1"},
           Case{"https://h/d/setup.sh?next=a/b", "1.0.9", L, "b"},
           Case{"https://h/d/", "1.0.9", L, "ostrel-desktop-1.0.9-installer.run"},
           Case{"https://h/d/", " 2.0 ", W, "ostrel-desktop-2.0-installer.exe"},
           Case{"https://h/d/", "  ", L, "ostrel-desktop-latest-installer.run"},
           Case{"https://h/d/.", "1.0.9", L, "ostrel-desktop-1.0.9-installer.run"},
           Case{"https://h/d/..", "1.0.9", L, "ostrel-desktop-1.0.9-installer.run"},
           Case{"https://h/d?x=/..", "1.0.9", W, "ostrel-desktop-1.0.9-installer.exe"},
           Case{"https://h/d\\setup.exe", "1.0.9", W, "setup.exe"},
           Case{"https://h/d\\setup.sh", "1.0.9", L, "d\\setup.sh"},
           Case{"https://h/d\\..", "1.0.9", W, "ostrel-desktop-1.0.9-installer.exe"},
           Case{"https://h/d\\", "1.0.9", W, "ostrel-desktop-1.0.9-installer.exe"},
           Case{"", "1.0.9", L, "ostrel-desktop-1.0.9-installer.run"},
       }) {
    EXPECT_EQ(installerFileName(c.url, c.latest, c.platform), c.want) << c.url;
  }
}

TEST(UpdateHandOff, UpdaterCommandLine) {
  EXPECT_EQ(updaterArguments("/opt/o d/updates/setup.sh", 4242, "/opt/o d/ostrel-desktop"),
            (std::vector<std::string>{"--installer", "/opt/o d/updates/setup.sh", "--app-pid", "4242", "--app-exe",
                                      "/opt/o d/ostrel-desktop"}));
}

TEST(UpdateLogLine, LocalTimeInRfc3339WithZoneOffset) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  struct Case {
    long offset;
    std::string want;
  };
  for (const auto& c : {
           Case{0, "2024-03-05T07:08:09Z start update current=1.0.8\n"},
           Case{8 * 3600, "2024-03-05T07:08:09+08:00 start update current=1.0.8\n"},
           Case{-5 * 3600, "2024-03-05T07:08:09-05:00 start update current=1.0.8\n"},
           Case{5 * 3600 + 45 * 60, "2024-03-05T07:08:09+05:45 start update current=1.0.8\n"},
           Case{-(3 * 3600 + 30 * 60), "2024-03-05T07:08:09-03:30 start update current=1.0.8\n"},
       }) {
    EXPECT_EQ(formatLogLine(t, c.offset, "start update current=1.0.8"), c.want);
  }
  // A path or address from outside stays on its line.
  EXPECT_EQ(formatLogLine(t, 0, "download url=https://h/x\n2024-03-05T07:08:09Z forged"),
            "2024-03-05T07:08:09Z download url=https://h/x\\n2024-03-05T07:08:09Z forged\n");
}

TEST(UpdateAddresses, OnlyHttpsIsAccepted) {
  struct Case {
    std::string url;
    bool ok;
  };
  for (const auto& c : {
           Case{"https://127.0.0.1:8443/ostrel/release/latest-release.json", true},
           Case{"HTTPS://release.example/x.sh", true},
           Case{"https://u:p@release.example/x.sh", true},
           Case{"http://release.example/x.sh", false},
           Case{"ftp://release.example/x.sh", false},
           Case{"file:///etc/passwd", false},
           Case{"/ostrel/release/latest-release.json", false},
           Case{"release.example/x.sh", false},
           Case{"https://release.example/a b", false},
           Case{std::string("https://release.example/a\0b", 27), false},
           Case{"", false},
       }) {
    EXPECT_EQ(requireHttps(c.url).has_value(), c.ok) << c.url;
  }
  EXPECT_EQ(requireHttps("http://h/x").error().message(), "scheme http is not https");
}

TEST(UpdateAddresses, LoggedAddressesHideThePassword) {
  EXPECT_EQ(redactURL("https://user:secret@h.example/d/x.sh?a=1"), "https://user:xxxxx@h.example/d/x.sh?a=1");
  EXPECT_EQ(redactURL("https://h.example/d/x.sh?a=1"), "https://h.example/d/x.sh?a=1");
  EXPECT_EQ(redactURL("https://user@h.example/x"), "https://user@h.example/x");
}

}  // namespace
}  // namespace ostrel::update
