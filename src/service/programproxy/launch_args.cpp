/*
 * Builds the command line of a browser launch together with its profile location, and reads that
 * location back out of a finished argument list. The kind derived from the program name picks the
 * path: Firefox takes its proxy from preference files, so its directory is created and filled
 * here, while other kinds get the proxy as a switch and a directory that is only named. The
 * directory layout and the argument layout are relied on by cache clearing and by the main process
 * search, so writers and readers must change together.
 */
#include "service/programproxy/launch_args.h"

#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <filesystem>

#include "common/strings.h"
#include "domain/programproxy/errors.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "service/programproxy/kinds.h"
#include "service/programproxy/proxy_server.h"

namespace ostrel::service::programproxy {
namespace pp = domain::programproxy;
namespace {

// For "firefox" and "edge" the result is a view of the argument itself, so the caller's string
// must outlive its use.
std::string_view profileBase(std::string_view kind) {
  if (kind == "firefox" || kind == "edge") return kind;
  return "chrome";
}

// For example "/tmp/x", "edge" and "0123456789ab" give /tmp/x/edge/ot_0123456789ab on Linux.
// ClearCache recognises profiles by the "ot_" prefix.
std::string profileDir(std::string_view tempDir, std::string_view base, std::string_view token) {
  return platform::utf8Of(platform::pathFromUtf8(tempDir) / base / ("ot_" + std::string(token)));
}

// Backslashes first, so the ones added before quotes stay single.
std::string escapePrefValue(std::string_view s) {
  // The input is read once and the output never rescanned, so an added backslash is not escaped
  // again: a"b becomes a\"b, and a\b becomes a\\b.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

Result<std::vector<std::string>> firefoxArgs(std::string_view tempDir, std::string_view token,
                                             std::string_view proxyText) {
  // Parsed before anything is created, so bad proxy text leaves no directory behind.
  auto hp = parseProxyServer(proxyText);
  if (!hp) return pp::ErrInvalidProxyServer;
  const std::string dir = profileDir(tempDir, "firefox", token);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return wrap("prepare firefox profile dir: %w", Error(ec.message()));
  // The error code is not read after this, so a failure to set the mode does not stop the launch.
  std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
  if (auto st = writeFirefoxUserJS(dir, hp->first, hp->second); !st) {
    return wrap("write firefox user.js: %w", st.error());
  }
  // The directory must directly follow "-profile" as its own element: resolveProfileDirFromArgs
  // looks for it there.
  return std::vector<std::string>{"-no-remote", "-profile", dir, "-wait-for-browser"};
}

}  // namespace

std::string newRandomUUID() {
  // One generator per thread, because a single generator must not be used by several threads at
  // once without a lock.
  thread_local boost::uuids::random_generator gen;
  return boost::uuids::to_string(gen());
}

std::string newProfileToken() {
  std::string id = newRandomUUID();
  // Without its 4 hyphens the UUID has 32 digits. The fixed version digit is the 13th, so the 12
  // kept are all random.
  std::erase(id, '-');
  return id.substr(0, 12);
}

Result<std::vector<std::string>> buildLaunchArgs(std::string_view tempDir, std::string_view token,
                                                 std::string_view programName, std::string_view proxyText) {
  const std::string kind = resolveProgramKind(programName);
  if (kind == "firefox") return firefoxArgs(tempDir, token, proxyText);
  return std::vector<std::string>{"--proxy-server=" + std::string(proxyText),
                                  "--user-data-dir=" + profileDir(tempDir, profileBase(kind), token)};
}

std::string profileBaseDir(std::string_view tempDir, std::string_view programName) {
  return platform::utf8Of(platform::pathFromUtf8(tempDir) / profileBase(resolveProgramKind(programName)));
}

std::string firefoxUserJS(std::string_view host, int port) {
  const std::string h = escapePrefValue(host);
  return fmt::format(
      "user_pref(\"network.proxy.type\", 1);\n"
      "user_pref(\"network.proxy.http\", \"{0}\");\n"
      "user_pref(\"network.proxy.http_port\", {1});\n"
      "user_pref(\"network.proxy.ssl\", \"{0}\");\n"
      "user_pref(\"network.proxy.ssl_port\", {1});\n"
      "user_pref(\"network.proxy.socks\", \"{0}\");\n"
      "user_pref(\"network.proxy.socks_port\", {1});\n"
      "user_pref(\"network.proxy.socks_version\", 5);\n"
      "user_pref(\"network.proxy.socks_remote_dns\", true);\n"
      "user_pref(\"network.proxy.share_proxy_settings\", true);\n"
      "user_pref(\"network.proxy.no_proxies_on\", \"localhost,127.0.0.1\");\n"
      "user_pref(\"network.proxy.failover_direct\", false);\n",
      h, port);
}

// Firefox applies user.js over prefs.js at each start, so the proxy settings return even if they
// were changed in the profile. If the first write fails, the second is not tried.
Status writeFirefoxUserJS(const std::string& dir, std::string_view host, int port) {
  const std::string text = firefoxUserJS(host, port);
  OSTREL_CHECK(platform::writeWholeFile(dir + "/user.js", text));
  return platform::writeWholeFile(dir + "/prefs.js", text);
}

std::string resolveUserDataDirFromArgs(const std::vector<std::string>& args) {
  static constexpr std::string_view prefix = "--user-data-dir=";
  for (const auto& a : args) {
    if (hasPrefix(a, prefix)) return trim(std::string_view(a).substr(prefix.size()));
  }
  return "";
}

std::string resolveProfileDirFromArgs(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // A "-profile" at the very end has no value and gives "", which makes resolveMainPID keep the
    // started process.
    if (args[i] == "-profile") return i + 1 < args.size() ? trim(args[i + 1]) : "";
  }
  return "";
}

}  // namespace ostrel::service::programproxy
