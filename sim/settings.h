#pragma once
// Plain records of what the release server and the geolocation endpoints
// answer; set by flags and replaced through the admin endpoints.
#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::sim {

struct ReleaseSettings {
  std::string app = "ostrel-desktop";
  std::string platform = "linux";
  std::string arch = "amd64";
  std::string version = "1.0.9";
  bool force = false;
  std::optional<std::string> url;     // unset: this server's own download address
  std::optional<std::string> sha256;  // unset: the digest of `body`
  std::string body;                   // the installer's bytes
  bool noContentLength = false;       // body ends when the connection closes
  int slowMs = 0;                     // pause before each chunk of the body
  size_t chunkSize = 16 * 1024;
};

// The default installer: a script that accepts the installer switches and does nothing.
inline constexpr const char* kDefaultInstaller =
    "#!/bin/sh\n"
    "# ostrel-desktop installer (stand-in): accepts /S /UPDATE /D=dir and installs nothing\n"
    "exit 0\n";

struct GeoSettings {
  std::string ip = "203.0.113.50";
  std::string countryCode = "US";
  std::string country = "United States";
};

}  // namespace ostrel::sim
