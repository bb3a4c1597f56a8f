#pragma once
// The pure rules of the self-update: which manifest fits this build, version
// order, the installer's file name, the updater's command line and the lines
// of the update log.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "update/records.h"

namespace ostrel::update {

enum class Platform { Linux, Windows };

// What a manifest's platform and arch must name (when not blank).
struct BuildTarget {
  std::string_view platform;
  std::string_view arch;
};

#ifdef _WIN32
inline constexpr Platform kThisPlatform = Platform::Windows;
inline constexpr BuildTarget kThisBuild{"windows", "amd64"};
#else
inline constexpr Platform kThisPlatform = Platform::Linux;
inline constexpr BuildTarget kThisBuild{"linux", "amd64"};
#endif

inline constexpr std::string_view kAppName = "ostrel-desktop";

// One leading "v" and then one leading "V" are dropped (before trimming), the
// rest is trimmed and split at "."; each part gives the number its leading
// digits spell, 0 when there are none or they overflow 64 bits. Blank → [].
std::vector<int64_t> parseVersion(std::string_view text);

// +1, 0 or -1; a missing element counts as 0, so "1.0" equals "1.0.0".
int compareVersions(std::string_view left, std::string_view right);

// Blank app, platform and arch match; otherwise, after trimming, app must be
// "ostrel-desktop" in any case and platform and arch those of `build`, also in
// any case.
bool matchesBuild(const LatestManifest& m, BuildTarget build = kThisBuild);

// The check result of manifest `m` for a program of version `current`.
UpdateCheckResponse checkResult(const LatestManifest& m, std::string_view current, BuildTarget build = kThisBuild);

// The last path element of the trimmed address (on Windows "\" separates as
// well; a query stays part of it). An empty element, ".", "..", "/" or "\"
// gives the fallback name built from the trimmed latest version ("latest"
// when blank). Never contains a separator of `platform`.
std::string installerFileName(std::string_view url, std::string_view latestVersion,
                              Platform platform = kThisPlatform);

// The arguments after the updater's own name.
std::vector<std::string> updaterArguments(std::string_view installerPath, pid_t appPid, std::string_view exePath);

// "2006-01-02T15:04:05+07:00 message\n" ("Z" for a zero offset).
std::string formatLogLine(const std::tm& local, long utcOffsetSeconds, std::string_view message);

}  // namespace ostrel::update
