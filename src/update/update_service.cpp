/*
 * Drives the self-update from the manifest to the hand-off. CheckUpdate and StartUpdate both go
 * through check, which fetches the manifest and compares it with AppVersion; StartUpdate then
 * resolves the paths, streams the installer into a side file, verifies and renames it, starts the
 * updater and schedules the quit. Two ReplyHandlers take the bodies, one into memory and one onto
 * disk. Failures before the "preparing" event are only returned, while later ones are also sent as
 * an "error" event.
 */
#include "update/update_service.h"

#include <filesystem>
#include <memory>
#include <thread>

#include "common/strings.h"
#include "config/config.h"
#include "platform/crypto.h"
#include "platform/detached_process.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/this_process.h"
#include "platform/update_dir.h"
#include "update/https_get.h"
#include "update/launch_updater.h"
#include "update/rules.h"
#include "update/update_log.h"
#include "update/version.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using platform::pathFromUtf8;
using platform::utf8Of;

// A manifest is a few hundred bytes; anything near this is not one.
constexpr size_t kMaxManifestBytes = 1 << 20;

bool successStatus(long status) { return status >= 200 && status <= 299; }

// Collects the manifest in memory. A bad status is refused before any of its body is stored.
class ManifestReader : public ReplyHandler {
 public:
  Status onReply(long status, int64_t) override {
    if (!successStatus(status)) return errorf("request latest manifest failed: status {}", status);
    return ok();
  }
  Status onBlock(std::string_view block) override {
    // Tested before the append, so `body_` never grows past 1048576 bytes, even when the server
    // sent no length.
    if (body_.size() + block.size() > kMaxManifestBytes) {
      return errorf("decode latest manifest: larger than {} bytes", kMaxManifestBytes);
    }
    body_.append(block);
    return ok();
  }
  const std::string& body() const { return body_; }

 private:
  std::string body_;
};

// Writes the installer's body to its file, hashing it on the way and
// reporting progress at most once per interval (the first block always).
class InstallerWriter : public ReplyHandler {
 public:
  using ProgressFn = std::function<void(int64_t written, int64_t total)>;

  InstallerWriter(std::string path, ProgressFn progress, std::chrono::milliseconds interval)
      : path_(std::move(path)), progress_(std::move(progress)), interval_(interval) {}
  InstallerWriter(const InstallerWriter&) = delete;
  InstallerWriter& operator=(const InstallerWriter&) = delete;

  Status onReply(long status, int64_t contentLength) override {
    if (!successStatus(status)) return errorf("download installer failed: status {}", status);
    total_ = contentLength;
    // Created only after a good status, so the body of an error reply never reaches the disk.
    if (auto st = file_.create(path_); !st) return wrap("create installer file: %w", st.error());
    return ok();
  }

  Status onBlock(std::string_view block) override {
    if (auto st = file_.write(block); !st) return wrap("write installer file: %w", st.error());
    // Hashed and counted after the write succeeded, so digest and count cover just the bytes the
    // file took.
    sha_.update(block);
    written_ += static_cast<int64_t>(block.size());
    const auto now = std::chrono::steady_clock::now();
    // With an interval of 200 ms, blocks at 0, 50 and 210 ms report the first and the third. The
    // last block may go unreported; the "downloaded" event carries the final count.
    if (!lastProgress_ || now - *lastProgress_ >= interval_) {
      lastProgress_ = now;
      progress_(written_, total_);
    }
    return ok();
  }

  // Flushes the file to disk and closes it.
  Status finish() {
    if (auto st = file_.syncAndClose(); !st) return wrap("sync installer file: %w", st.error());
    return ok();
  }

  // Closes the file of a download given up, so that it can be removed.
  void abandon() { file_.close(); }

  // Ends the hash, so it belongs after the last block. The hex is lower case with two digits per
  // byte (10 gives "0a"), which is why download lowers the manifest's digest before comparing.
  std::string digestHex() {
    std::string hex;
    for (uint8_t b : sha_.finish()) hex += fmt::format("{:02x}", b);
    return hex;
  }

  int64_t written() const { return written_; }
  int64_t total() const { return total_; }

 private:
  std::string path_;
  ProgressFn progress_;
  std::chrono::milliseconds interval_;
  platform::Sha256 sha_;
  platform::ProgramFile file_;
  int64_t written_ = 0;
  int64_t total_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastProgress_;
};

}  // namespace

UpdateOptions DefaultUpdateOptions() {
  UpdateOptions o;
  // Trailing slashes are dropped below, so a base written with or without them leads to the same
  // manifest address.
  std::string base = config::getenvDefault("OSTREL_RELEASE_BASE_URL", std::string(config::kDefaultOrigin));
  while (!base.empty() && base.back() == '/') base.pop_back();
  o.manifestURL = base + std::string(kManifestPath);
  o.extraCAFile = config::getenvDefault("OSTREL_EXTRA_CA_FILE", "");
  return o;
}

UpdateService::UpdateService(UpdateOptions opts, ProgressFn progress, std::function<void()> quit)
    : opts_(std::move(opts)), progress_(std::move(progress)), quit_(std::move(quit)) {}

std::string UpdateService::GetAppVersion() const { return std::string(AppVersion()); }

// Calls the callback on the current thread. During a download that is inside curl's write
// callback, so a slow receiver holds up the transfer.
void UpdateService::send(std::string_view stage, int64_t downloaded, int64_t total, std::string message) const {
  if (!progress_) return;
  progress_(UpdateProgressPayload{std::string(stage), downloaded, total, std::move(message)});
}

Result<LatestManifest> UpdateService::fetchManifest(const Context& ctx) const {
  // Checked before any request goes out.
  if (auto st = requireHttps(opts_.manifestURL); !st) return wrap("build update request: %w", st.error());
  ManifestReader reader;
  if (auto st = httpsGet(ctx, opts_.manifestURL, {opts_.manifestTimeout, opts_.extraCAFile}, reader); !st) {
    // Only transport errors get this prefix; the errors of ManifestReader already name the failed
    // step.
    if (as<TransportError>(st.error())) return wrap("request latest manifest: %w", st.error());
    return st.error();
  }
  auto m = decodeManifest(reader.body());
  if (!m) return wrap("decode latest manifest: %w", m.error());
  // decodeManifest accepts absent members, so the ones an update cannot do without are required
  // here.
  if (trimView(m->version).empty()) return Error("latest manifest missing version");
  if (trimView(m->url).empty()) return Error("latest manifest missing url");
  return m;
}

Result<UpdateService::Checked> UpdateService::check(const Context& ctx) const {
  OSTREL_TRY(LatestManifest m, fetchManifest(ctx));
  UpdateCheckResponse r = checkResult(m, AppVersion());
  // The manifest travels beside the result because StartUpdate needs its sha256, which the
  // response does not carry.
  return Checked{std::move(m), std::move(r)};
}

Result<UpdateCheckResponse> UpdateService::CheckUpdate(const Context& ctx) const {
  OSTREL_TRY(Checked c, check(ctx));
  return c.result;
}

// Paths set in the options win; the others are derived in turn, the directory from the program and
// the updater from the directory. Setting installDir therefore also moves the default updater.
Result<UpdateService::Paths> UpdateService::resolvePaths() const {
  std::error_code ec;
  fs::path exe = pathFromUtf8(opts_.exePath);
  if (exe.empty()) {
    auto running = platform::currentExecutablePath();
    if (!running) return wrap("resolve app executable: %w", running.error());
    exe = pathFromUtf8(*running);
  }
  exe = fs::absolute(exe, ec);
  if (ec) return errorf("resolve app executable absolute path: {}", ec.message());
  Paths p;
  // "/opt/app/bin/../ostrel" becomes "/opt/app/ostrel", which makes the default directory
  // "/opt/app". This works on the text only, so symbolic links are not resolved.
  p.exe = utf8Of(exe.lexically_normal());
  p.dir = opts_.installDir.empty() ? utf8Of(exe.lexically_normal().parent_path()) : opts_.installDir;
  p.updater = opts_.updaterPath.empty() ? utf8Of(pathFromUtf8(p.dir) / platform::executableFileName("updater"))
                                        : opts_.updaterPath;
  return p;
}

Status UpdateService::download(const Context& ctx, const std::string& url, const std::string& target,
                               const std::string& sha256) const {
  // The body goes to a side file that becomes the target only once complete
  // and verified, so no half-written installer ever carries the real name.
  const std::string part = target + ".part";
  InstallerWriter writer(
      part, [this](int64_t written, int64_t total) { send(kStageDownloading, written, total); },
      opts_.progressInterval);
  // The steps run in a lambda so that each early return ends at the one cleanup below.
  Status st = [&]() -> Status {
    if (auto got = httpsGet(ctx, url, {opts_.downloadTimeout, opts_.extraCAFile}, writer); !got) {
      if (as<TransportError>(got.error())) return wrap("download installer failed: %w", got.error());
      return got.error();
    }
    // The file must be flushed and closed before the checks and the rename, so that a write error
    // showing up late still fails the download.
    OSTREL_CHECK(writer.finish());
    if (writer.written() == 0) return Error("downloaded installer is empty");
    // A total of -1 means the server named no length, so there is nothing to compare. With 1000
    // bytes announced and 900 written the download fails.
    if (writer.total() > 0 && writer.written() != writer.total()) {
      return errorf("download installer failed: received {} of {} bytes", writer.written(), writer.total());
    }
    // A blank digest skips the comparison; StartUpdate has refused such a manifest before it calls
    // this.
    if (const std::string want = lower(trimView(sha256)); !want.empty()) {
      if (const std::string got = writer.digestHex(); got != want) {
        return errorf("installer checksum mismatch: manifest sha256 {}, downloaded {}", want, got);
      }
    }
    // Comes last, since from here on the file carries the name that is handed to the updater.
    if (auto moved = platform::replaceFile(part, target); !moved) {
      return wrap("rename installer file: %w", moved.error());
    }
    return ok();
  }();
  if (!st) {
    writer.abandon();
    std::error_code ignored;
    // Failure to remove the side file is ignored, so the caller gets the reason the download
    // failed.
    fs::remove(pathFromUtf8(part), ignored);
    return st;
  }
  send(kStageDownloaded, writer.written(), writer.total());
  return ok();
}

// Blocks until the updater has started or a step has failed. It fetches the manifest itself, so no
// earlier CheckUpdate is needed. The lock is held until return, and a second caller gets an error
// at once instead of waiting.
Status UpdateService::StartUpdate(const Context& ctx, const StartUpdateRequest& req) {
  // Two runs would write the same target.
  std::unique_lock running(startMu_, std::try_to_lock);
  if (!running.owns_lock()) return Error("update already in progress");

  OSTREL_TRY(Checked c, check(ctx));
  if (!c.result.hasUpdate) return errorf("already latest version ({})", AppVersion());
  // Downloaded code is run only when it can be checked against the manifest.
  if (trimView(c.manifest.sha256).empty()) return Error("latest manifest missing sha256");
  OSTREL_TRY(Paths paths, resolvePaths());
  // The log lives in the program's directory, so it can start only once the paths are known;
  // failures before this point leave no line.
  const UpdateLog log(paths.dir);
  log.line(fmt::format("start update current={} exe={}", AppVersion(), paths.exe));

  // Only the release named by the manifest is ever downloaded and run: an
  // address from the caller must be that one.
  const std::string requested = trim(req.url);
  if (!requested.empty() && requested != c.result.url) {
    return Error("installer url does not match the latest manifest");
  }
  const std::string address = c.result.url;
  if (address.empty()) {
    log.line("missing installer url latest=" + c.result.latestVersion);
    return Error("missing installer url");
  }
  if (auto st = requireHttps(address); !st) return wrap("installer url must use https: %w", st.error());
  // The address may hold a password, so it is masked before it goes into the log.
  log.line(fmt::format("resolved update latest={} url={}", c.result.latestVersion, redactURL(address)));

  auto where = platform::updateDownloadDir(paths.dir);
  if (!where) {
    log.line("updates dir unknown error=" + where.error().message());
    return wrap("create updates directory: %w", where.error());
  }
  const std::string updatesDir = *where;
  if (auto st = platform::makeUpdateDownloadDir(updatesDir); !st) {
    log.line(fmt::format("create updates dir failed dir={} error={}", updatesDir, st.error().message()));
    return wrap("create updates directory: %w", st.error());
  }
  const fs::path targetPath =
      pathFromUtf8(updatesDir) / pathFromUtf8(installerFileName(address, c.result.latestVersion));
  const std::string target = utf8Of(targetPath);
  std::error_code ec;
  // Removes an installer left under this name by an earlier run, so a failed download cannot leave
  // the old one in place.
  fs::remove(targetPath, ec);
  log.line("download target=" + target);

  send(kStagePreparing);
  if (auto st = download(ctx, address, target, c.manifest.sha256); !st) {
    fs::remove(targetPath, ec);
    log.line(fmt::format("download failed target={} error={}", target, st.error().message()));
    send(kStageError, 0, 0, st.error().message());
    return st;
  }
  // The size is only for the log; failing to read it does not stop the update.
  if (const auto size = fs::file_size(targetPath, ec); !ec) {
    log.line(fmt::format("download completed target={} size={}", target, size));
  } else {
    log.line(fmt::format("download completed but stat failed target={} error=stat {}: {}", target, target,
                         ec.message()));
  }

  UpdaterLaunch launch{paths.updater, target, paths.exe, paths.dir, {}};
  // Asked for after the download, so the entries reflect the state at the hand-off.
  if (opts_.handoffEnvironment) launch.environment = opts_.handoffEnvironment();
  // When the updater does not start, the verified installer stays on disk, and a later run that
  // picks the same name removes it first.
  if (auto st = launchUpdater(launch); !st) {
    log.line("launch updater failed error=" + st.error().message());
    send(kStageError, 0, 0, st.error().message());
    return st;
  }
  log.line("launch updater ok installer=" + target);
  send(kStageHandoff);
  if (quit_) {
    // The thread holds its own copies of the callback and the delay and does not use `this`, so it
    // does not depend on the service's lifetime. Being detached, it lets StartUpdate return
    // without waiting out the delay.
    std::thread([quit = quit_, delay = opts_.quitDelay] {
      std::this_thread::sleep_for(delay);
      quit();
    }).detach();
  }
  return ok();
}

}  // namespace ostrel::update
