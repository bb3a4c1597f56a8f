#pragma once
// Records of the self-update: the release manifest, the check result, the
// start request and the progress event, with their JSON forms.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel::update {

// The JSON document at the manifest address. Keys other than these are
// ignored.
struct LatestManifest {
  std::string app, platform, arch, version;
  bool force = false;
  std::string url;
  // Hex SHA-256 of the installer, when the server sends one; blank otherwise.
  std::string sha256;
};

struct UpdateCheckResponse {
  std::string app, platform, arch;
  std::string currentVersion, latestVersion;
  bool hasUpdate = false;
  bool force = false;
  std::string url;
};

struct StartUpdateRequest {
  std::string url;
};

inline constexpr std::string_view kProgressEvent = "updater:progress";

inline constexpr std::string_view kStagePreparing = "preparing";
inline constexpr std::string_view kStageDownloading = "downloading";
inline constexpr std::string_view kStageDownloaded = "downloaded";
inline constexpr std::string_view kStageError = "error";
inline constexpr std::string_view kStageHandoff = "handoff";

struct UpdateProgressPayload {
  std::string stage;
  int64_t downloaded = 0;
  int64_t total = 0;  // the reply's content length; -1 when the server sent none
  std::string message;
};

// downloaded × 100 ÷ total when total > 0, at most 100; else 0.
double progressPercent(int64_t downloaded, int64_t total);

// {"stage","downloaded","total","percent","message"}: `downloaded` and `total`
// left out when 0, `message` when empty.
nlohmann::ordered_json toJson(const UpdateProgressPayload& p);

// {"app","platform","arch","current_version","latest_version","has_update","force","url"}
nlohmann::ordered_json toJson(const UpdateCheckResponse& r);

// One JSON value, an object or null. Null members keep their zero values; a
// member of the wrong type fails with a text naming it.
Result<LatestManifest> decodeManifest(std::string_view body);

// The argument text of StartUpdate; empty text and null give an empty url.
// Never throws on hostile input.
Result<StartUpdateRequest> decodeStartUpdateRequest(std::string_view argument);

}  // namespace ostrel::update
