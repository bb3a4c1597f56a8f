/*
 * Holds the decisions of the self-update as functions that work on their arguments alone, without
 * files, network or clock. checkResult joins matchesBuild and compareVersions into the answer of a
 * check, and compareVersions works on the number lists from parseVersion. Version text is read
 * leniently: a part that does not start with a digit counts as 0 instead of failing.
 */
#include "update/rules.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "common/strings.h"

namespace ostrel::update {
namespace {

bool equalFold(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// Blank, or `want` in any case.
bool blankOr(std::string_view value, std::string_view want) {
  value = trimView(value);
  return value.empty() || equalFold(value, want);
}

// "3-rc1" gives 3 and "rc1" gives 0. Only the scanned digits reach from_chars, so a sign is not
// accepted and "-5" gives 0.
int64_t leadingNumber(std::string_view part) {
  part = trimView(part);
  size_t n = 0;
  while (n < part.size() && part[n] >= '0' && part[n] <= '9') ++n;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + n, value);
  (void)end;
  return n == 0 || ec != std::errc() ? 0 : value;
}

}  // namespace

std::vector<int64_t> parseVersion(std::string_view text) {
  // The order matters: "vV1.2" gives [1, 2], but "Vv1.2" keeps its "v" and gives [0, 2].
  if (text.starts_with('v')) text.remove_prefix(1);
  if (text.starts_with('V')) text.remove_prefix(1);
  text = trimView(text);
  std::vector<int64_t> out;
  if (text.empty()) return out;
  while (true) {
    const size_t dot = text.find('.');
    // At the last part `dot` is npos and substr takes the whole rest; a trailing dot adds an
    // element, so "1." gives [1, 0].
    out.push_back(leadingNumber(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

// Parts compare as numbers, so "1.10" is above "1.9"; "1.2" against "1.2.1" compares 0 with 1 at
// the end and gives -1.
int compareVersions(std::string_view left, std::string_view right) {
  const auto a = parseVersion(left), b = parseVersion(right);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

bool matchesBuild(const LatestManifest& m, BuildTarget build) {
  return blankOr(m.app, kAppName) && blankOr(m.platform, build.platform) && blankOr(m.arch, build.arch);
}

UpdateCheckResponse checkResult(const LatestManifest& m, std::string_view current, BuildTarget build) {
  UpdateCheckResponse r;
  r.app = m.app;
  r.platform = m.platform;
  r.arch = m.arch;
  r.currentVersion = current;
  r.latestVersion = m.version;
  // A manifest for another build never counts as an update, yet its version and url are still
  // reported.
  r.hasUpdate = matchesBuild(m, build) && compareVersions(m.version, current) == 1;
  r.force = m.force;
  r.url = trim(m.url);
  return r;
}

std::string installerFileName(std::string_view url, std::string_view latestVersion, Platform platform) {
  url = trimView(url);
  const std::string_view seps = platform == Platform::Windows ? "/\\" : "/";
  std::string_view name = url;
  if (const size_t cut = url.find_last_of(seps); cut != std::string_view::npos) name = url.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") {
    std::string version = trim(latestVersion);
    if (version.empty()) version = "latest";
    // Windows runs the installer by its extension; the Linux one is a self-extracting script.
    return "ostrel-desktop-" + version + (platform == Platform::Windows ? "-installer.exe" : "-installer.run");
  }
  return std::string(name);
}

std::vector<std::string> updaterArguments(std::string_view installerPath, pid_t appPid, std::string_view exePath) {
  return {"--installer", std::string(installerPath), "--app-pid", std::to_string(appPid), "--app-exe",
          std::string(exePath)};
}

std::string formatLogLine(const std::tm& local, long utcOffsetSeconds, std::string_view message) {
  std::string zone = "Z";
  if (utcOffsetSeconds != 0) {
    // An offset of -12600 seconds is 210 minutes and prints as "-03:30"; labs keeps the sign out
    // of both numbers.
    const long minutes = std::labs(utcOffsetSeconds) / 60;
    zone = fmt::format("{}{:02}:{:02}", utcOffsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{} {}\n", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, zone,
                     escapeControlForLog(message));
}

}  // namespace ostrel::update
