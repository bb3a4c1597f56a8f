#pragma once
// The release server: the manifest at "/ostrel/release/latest-release.json"
// (fault name release.manifest) and the installer under
// "/ostrel/release/download/" (release.download). Thread-safe.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "http_types.h"
#include "route.h"
#include "settings.h"

namespace ostrel::sim {

inline constexpr const char* kManifestPath = "/ostrel/release/latest-release.json";
inline constexpr const char* kDownloadPrefix = "/ostrel/release/download/";

class ReleaseApi {
 public:
  ReleaseApi(FaultTable& faults, ReleaseSettings initial);

  // The server's own origin ("https://127.0.0.1:P"), known once it listens.
  void setOrigin(std::string origin);

  std::optional<HttpReply> handle(const HttpRequest& req);
  ReleaseSettings settings() const;
  void set(ReleaseSettings s);
  void reset();
  // The manifest as served now.
  Json manifest() const;

 private:
  HttpReply serveManifest(const HttpRequest& req);
  HttpReply serveInstaller(const HttpRequest& req);

  FaultTable& faults_;
  const ReleaseSettings initial_;
  mutable std::mutex mu_;
  ReleaseSettings current_;
  std::string origin_;
  std::vector<Route> routes_;
};

// Lower-case hex SHA-256.
std::string sha256Hex(std::string_view bytes);

}  // namespace ostrel::sim
