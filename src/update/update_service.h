#pragma once
// The self-update of the main program: whether the release server has a newer
// release for this build, and on request the download of its installer into
// the update folder (platform/update_dir.h: "updates" beside the program on
// Linux), the start of the updater and the request to quit.
//
// CheckUpdate may run concurrently with anything. StartUpdate runs one at a
// time: a second call while one runs fails at once.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "update/records.h"

namespace ostrel::update {

inline constexpr std::string_view kManifestPath = "/ostrel/release/latest-release.json";

struct UpdateOptions {
  // Full https address of the release manifest.
  std::string manifestURL;
  // PEM file of further trusted certificates; "" for the system roots only.
  std::string extraCAFile;
  // The running program; "" asks the system for this process's executable.
  std::string exePath;
  // Where "logs" (and on Linux "updates") go; "" is the program's directory.
  std::string installDir;
  // The updater program; "" is "updater" ("updater.exe" on Windows) in the
  // install directory.
  std::string updaterPath;
  std::chrono::milliseconds manifestTimeout{std::chrono::seconds(20)};
  std::chrono::milliseconds downloadTimeout{std::chrono::seconds(2700)};
  std::chrono::milliseconds progressInterval{250};
  std::chrono::milliseconds quitDelay{300};
  // Extra "NAME=value" entries for the updater's environment, asked for at
  // the hand-off; empty: the environment is passed on unchanged.
  std::function<std::vector<std::string>()> handoffEnvironment;
};

// The manifest on the release server of OSTREL_RELEASE_BASE_URL (when set and
// not empty; trailing "/" removed) else the built-in one, and
// OSTREL_EXTRA_CA_FILE.
UpdateOptions DefaultUpdateOptions();

class UpdateService {
 public:
  using ProgressFn = std::function<void(const UpdateProgressPayload&)>;

  // `progress` receives the events of a download on the thread that runs it;
  // empty: none are sent. `quit` is called once from a background thread,
  // `quitDelay` after a successful hand-off; empty: the program is not asked
  // to quit.
  UpdateService(UpdateOptions opts, ProgressFn progress, std::function<void()> quit);

  std::string GetAppVersion() const;
  Result<UpdateCheckResponse> CheckUpdate(const Context& ctx) const;
  // Success means the updater has started and the program will quit.
  Status StartUpdate(const Context& ctx, const StartUpdateRequest& req);

 private:
  struct Checked {
    LatestManifest manifest;
    UpdateCheckResponse result;
  };
  struct Paths {
    std::string exe, dir, updater;
  };

  Result<LatestManifest> fetchManifest(const Context& ctx) const;
  Result<Checked> check(const Context& ctx) const;
  Result<Paths> resolvePaths() const;
  Status download(const Context& ctx, const std::string& url, const std::string& target,
                  const std::string& sha256) const;
  void send(std::string_view stage, int64_t downloaded = 0, int64_t total = 0, std::string message = "") const;

  const UpdateOptions opts_;
  const ProgressFn progress_;
  const std::function<void()> quit_;
  std::mutex startMu_;
};

}  // namespace ostrel::update
