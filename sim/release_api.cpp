/*
 * Serves the release manifest and the installer from one set of settings that can be replaced
 * while requests run. handle() sends a request through the two routes, whose handlers work from
 * current_. The mutex guards current_ and origin_; routes_ is filled in the constructor and
 * initial_ is const, so neither is locked.
 */
#include "release_api.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace ostrel::sim {

// Each byte becomes two digits, zero-padded, so the 32-byte digest gives 64 characters.
std::string sha256Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

// initial_ is copied before current_ takes the argument by move. That order comes from the member
// declarations in the class, so swapping those would copy a moved-from value.
ReleaseApi::ReleaseApi(FaultTable& faults, ReleaseSettings initial)
    : faults_(faults), initial_(initial), current_(std::move(initial)) {
  routes_.push_back(Route{"release.manifest", "GET", kManifestPath, "",
                          [this](const HttpRequest& req) { return serveManifest(req); }});
  routes_.push_back(Route{"release.download", "GET", kDownloadPrefix, "",
                          [this](const HttpRequest& req) { return serveInstaller(req); }, true});
}

void ReleaseApi::setOrigin(std::string origin) {
  std::lock_guard lock(mu_);
  origin_ = std::move(origin);
}

std::optional<HttpReply> ReleaseApi::handle(const HttpRequest& req) { return dispatch(routes_, req, faults_); }

ReleaseSettings ReleaseApi::settings() const {
  std::lock_guard lock(mu_);
  return current_;
}

void ReleaseApi::set(ReleaseSettings s) {
  std::lock_guard lock(mu_);
  current_ = std::move(s);
}

// set() takes the mutex, which is not recursive, so reset() must not hold it.
void ReleaseApi::reset() { set(initial_); }

Json ReleaseApi::manifest() const {
  // Held throughout so that the origin and the settings belong together. Calling settings() in
  // here would deadlock.
  std::lock_guard lock(mu_);
  const ReleaseSettings& s = current_;
  Json j;
  j["app"] = s.app;
  j["platform"] = s.platform;
  j["arch"] = s.arch;
  j["version"] = s.version;
  j["force"] = s.force;
  j["url"] = s.url ? *s.url
                   : fmt::format("{}{}ostrel-desktop-{}-installer.run", origin_, kDownloadPrefix, s.version);
  // An optional that is set but empty is sent as it is; the digest is computed from the body when
  // none was given.
  j["sha256"] = s.sha256 ? *s.sha256 : sha256Hex(s.body);
  return j;
}

HttpReply ReleaseApi::serveManifest(const HttpRequest&) { return jsonReply(200, manifest()); }

HttpReply ReleaseApi::serveInstaller(const HttpRequest&) {
  // Works on a copy, so a set() during the request cannot mix two releases in one reply.
  const ReleaseSettings s = settings();
  HttpReply rep;
  rep.contentType = "application/octet-stream";
  rep.body = s.body;
  rep.noContentLength = s.noContentLength;
  rep.chunkPause = std::chrono::milliseconds(s.slowMs);
  rep.chunkSize = s.chunkSize;
  return rep;
}

}  // namespace ostrel::sim
