/*
 * Tests how a browser is prepared for launch behind a proxy: its arguments, its profile directory
 * and, for Firefox, the preference files written there. The LaunchArgs fixture gives each test its
 * own temporary directory, and profile directories are built below it from the browser kind and a
 * token. Further tests cover the token itself and the reading of a profile directory back out of
 * an argument list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/strings.h"
#include "domain/programproxy/errors.h"
#include "service/programproxy/launch_args.h"
#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace ostrel::service::programproxy {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class LaunchArgs : public ::testing::Test {
 protected:
  // Binary mode matters because the files are compared byte for byte, line endings included.
  static std::string read(const std::string& p) {
    std::ifstream in(platform::pathFromUtf8(p), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // temp_/kind/name, with the system's separator.
  std::string under(const std::string& kind, const std::string& name) const {
    return platform::utf8Of(platform::pathFromUtf8(temp_) / kind / name);
  }

  // Declared before temp_, which is initialised from it; members are initialised in order of
  // declaration.
  testing::TempDir dir_{"", "ostrel-launch-"};
  const std::string temp_ = dir_.path();
};

TEST_F(LaunchArgs, ChromiumFamilyGetsExactlyTwoArgumentsAndNoDirectory) {
  // The name picks only the folder: msedge shares edge's, and an unknown name such as opera falls
  // back to chrome's. The proxy text is not parsed for this family, so even "not even a proxy"
  // succeeds.
  struct Case {
    const char* name;
    const char* proxy;
    const char* base;
  } cases[] = {
      {"chrome", "127.0.0.1:10001", "chrome"},
      {"edge", "socks5://127.0.0.1:10001", "edge"},
      {"msedge", " 127.0.0.1:1 ", "edge"},  // the text is passed on untouched
      {"opera", "not even a proxy", "chrome"},
  };
  for (const auto& c : cases) {
    auto args = buildLaunchArgs(temp_, "0123456789ab", c.name, c.proxy);
    ASSERT_TRUE(args) << c.name;
    const std::string dir = under(c.base, "ot_0123456789ab");
    EXPECT_EQ(*args, (Args{std::string("--proxy-server=") + c.proxy, "--user-data-dir=" + dir})) << c.name;
    // Only the path is computed; no directory is created for this family.
    EXPECT_FALSE(fs::exists(dir)) << c.name;
  }
}

TEST_F(LaunchArgs, FirefoxWritesIdenticalPreferenceFiles) {
  auto args = buildLaunchArgs(temp_, "aaaaaaaaaaaa", "firefox", "socks5://127.0.0.1:10001");
  ASSERT_TRUE(args) << args.error().message();
  const std::string dir = under("firefox", "ot_aaaaaaaaaaaa");
  EXPECT_EQ(*args, (Args{"-no-remote", "-profile", dir, "-wait-for-browser"}));
  // The one proxy address is split into host and port and repeated for http, ssl and socks, with
  // the scheme dropped. The port is written as a bare number, the host as a quoted string.
  const std::string want =
      "user_pref(\"network.proxy.type\", 1);\n"
      "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
      "user_pref(\"network.proxy.http_port\", 10001);\n"
      "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n"
      "user_pref(\"network.proxy.ssl_port\", 10001);\n"
      "user_pref(\"network.proxy.socks\", \"127.0.0.1\");\n"
      "user_pref(\"network.proxy.socks_port\", 10001);\n"
      "user_pref(\"network.proxy.socks_version\", 5);\n"
      "user_pref(\"network.proxy.socks_remote_dns\", true);\n"
      "user_pref(\"network.proxy.share_proxy_settings\", true);\n"
      "user_pref(\"network.proxy.no_proxies_on\", \"localhost,127.0.0.1\");\n"
      "user_pref(\"network.proxy.failover_direct\", false);\n";
  EXPECT_EQ(read(dir + "/user.js"), want);
  EXPECT_EQ(read(dir + "/prefs.js"), want);
}

TEST_F(LaunchArgs, FirefoxHostIsEscapedInsideThePreferenceQuotes) {
  const std::string text = firefoxUserJS("a\"b\\c", 81);
  // Quotes and backslashes in the host gain a backslash, so a"b\c cannot end the preference string
  // early.
  EXPECT_NE(text.find("user_pref(\"network.proxy.http\", \"a\\\"b\\\\c\");\n"), std::string::npos) << text;
  EXPECT_NE(text.find("user_pref(\"network.proxy.socks\", \"a\\\"b\\\\c\");\n"), std::string::npos) << text;
  EXPECT_NE(text.find("user_pref(\"network.proxy.ssl_port\", 81);\n"), std::string::npos) << text;
}

TEST_F(LaunchArgs, FirefoxFailures) {
  auto bad = buildLaunchArgs(temp_, "bbbbbbbbbbbb", "firefox", "127.0.0.1");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(is(bad.error(), domain::programproxy::ErrInvalidProxyServer));
  // The address without a port is refused before anything is created, so a bad proxy leaves no
  // folder behind.
  EXPECT_FALSE(fs::exists(temp_ + "/firefox"));

  // A file where the kind's folder should be.
  std::ofstream(temp_ + "/firefox") << "x";
  // The proxy is valid this time, so the failure comes from creating the directory, and the prefix
  // names that step.
  auto blocked = buildLaunchArgs(temp_, "cccccccccccc", "firefox", "127.0.0.1:80");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(hasPrefix(blocked.error().message(), "prepare firefox profile dir: ")) << blocked.error().message();
}

TEST(ProfileToken, TwelveLowerHexDigitsAndFresh) {
  // Twelve hex digits are the part that follows "ot_" in a profile directory name.
  const std::string a = newProfileToken();
  EXPECT_EQ(a.size(), 12u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, newProfileToken());
}

TEST(ProfileFromArgs, FirstMatchTrimmed) {
  // The value follows the equals sign in the same argument. The first match wins, so /t/b is
  // ignored, and blanks around the path are removed.
  EXPECT_EQ(resolveUserDataDirFromArgs({"--proxy-server=x", "--user-data-dir= /t/a ", "--user-data-dir=/t/b"}), "/t/a");
  EXPECT_EQ(resolveUserDataDirFromArgs({"--proxy-server=x"}), "");
  EXPECT_EQ(resolveProfileDirFromArgs({"-no-remote", "-profile", " /t/p ", "-profile", "/t/q"}), "/t/p");
  // Here the path is a separate argument after the flag, so a flag in last place has no value and
  // gives an empty string, with no read past the end.
  EXPECT_EQ(resolveProfileDirFromArgs({"-no-remote", "-profile"}), "");
}

}  // namespace
}  // namespace ostrel::service::programproxy
