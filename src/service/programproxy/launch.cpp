// The launch operations of ProgramProxyService.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/log.h"
#include "common/strings.h"
#include "domain/programproxy/errors.h"
#include "domain/programproxy/typed_errors.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "service/programproxy/command_text.h"
#include "service/programproxy/kinds.h"
#include "service/programproxy/launch_args.h"
#include "service/programproxy/pid.h"
#include "service/programproxy/proxy_server.h"
#include "service/programproxy/proxy_service.h"
#include "service/programproxy/running.h"

namespace ostrel::service::programproxy {
namespace pp = domain::programproxy;
namespace {

// Whole seconds, so launches within the same second carry equal start times.
int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The browser's main process, or `started` when it cannot be found. Never fails
// the launch.
int resolveMainPID(const std::string& kind, const std::vector<std::string>& args, int started,
                   std::chrono::milliseconds limit) {
  if (kind == "firefox") {
    // This directory ends in the random token of this launch, so a process naming it belongs to
    // this launch and not to another window of the same browser.
    const std::string dir = resolveProfileDirFromArgs(args);
    if (dir.empty()) return started;
    auto pid = resolveFirefoxPIDByProfile(dir, limit);
    if (pid && *pid > 0) {
      log::printf("[program_proxy] firefox main pid resolved by profile: profile={} pid={}", dir, *pid);
      return *pid;
    }
    if (!pid) log::printf("[program_proxy] firefox pid resolve failed by profile={} err={}", dir, pid.error());
    return started;
  }
  // Other kinds also get a "--user-data-dir=" argument from buildLaunchArgs, but no search is made
  // for them: the started process counts as the main one.
  if (kind != "chrome" && kind != "edge") return started;
  const std::string dir = resolveUserDataDirFromArgs(args);
  if (dir.empty()) return started;
  auto pid = resolveBrowserPIDByUserDataDir(dir, limit);
  if (pid && *pid > 0) {
    log::printf("[program_proxy] {} main pid resolved by user-data-dir: dir={} pid={}", kind, dir, *pid);
    return *pid;
  }
  // A failed search is logged and the launcher's own number is used, so the launch still gets a
  // record that can be listed and stopped.
  if (!pid) log::printf("[program_proxy] {} pid resolve failed by user-data-dir={} err={}", kind, dir, pid.error());
  return started;
}

}  // namespace

// Input checks, program lookup and profile preparation come before the process start, so a failure
// in them leaves no process behind. Once the process runs, it either gets an entry in the launch
// table and a waiter thread, or is killed and reaped here. The table lock is taken only after the
// main process search, which may block for the whole pidResolveLimit.
Result<pp::RunningProcess> ProgramProxyService::StartWithProxy(const Context& ctx, const pp::StartRequest& req) {
  const std::string programID = trim(req.ProgramID);
  const std::string proxy = trim(req.ProxyServer);
  if (programID.empty()) return pp::ErrProgramNotFound;
  if (proxy.empty()) return pp::ErrInvalidProxyServer;
  std::string localIP = req.LocalIP;
  int localPort = req.LocalPort;
  if (localPort <= 0) {
    auto hp = parseProxyServer(proxy);
    localIP = hp ? hp->first : "";
    localPort = hp ? hp->second : 0;
  }
  // No port beyond 16 bits: the record and the per-address limit would name a port nobody listens on.
  if (localPort <= 0 || localPort > 65535) return pp::ErrInvalidProxyServer;
  OSTREL_TRY(const auto program, findProgramByID(ctx, programID));

  // Profiles are the user's alone. Checked at every launch: the directories
  // may have been removed or changed since the last one.
  for (const std::string& dir : {options_.tempDir, profileBaseDir(options_.tempDir, program.Name)}) {
    if (Status st = platform::makePrivateDir(dir); !st) return wrap("prepare profile dir: %w", st.error());
  }
  // The arguments are kept after the start because resolveMainPID reads the profile directory back
  // out of them.
  OSTREL_TRY(const auto args, buildLaunchArgs(options_.tempDir, newProfileToken(), program.Name, proxy));
  log::printf("[program_proxy] launch command: {}", formatCommand(program.ExePath, args));
  auto started = platform::startProcess(program.ExePath, args);
  if (!started) return wrap("start program process: %w", started.error());
  std::shared_ptr<platform::ChildProcess> cmd = *started;
  const int pid = resolveMainPID(resolveProgramKind(program.Name), args, cmd->pid(), options_.pidResolveLimit);
  // Read at once, while the process just found still holds its number.
  const uint64_t pidStarted = pid != cmd->pid() ? platform::processStartTime(pid) : 0;

  pp::RunningProcess rec{newRandomUUID(), program.ID,     program.Name,       program.ExePath,
                         pid,             proxy,          req.Source,         trim(req.Session),
                         trim(req.ExitIP), trim(req.ExitCountry), trim(localIP), localPort, nowUnix()};
  {
    // Counting and inserting share one exclusive lock, so two launches at the same moment cannot
    // both take the last place. A count of 4 lets the fifth launch in; a count of 5 refuses the
    // next.
    std::unique_lock lock(state_->mu);
    const auto sameAddress = std::count_if(state_->running.begin(), state_->running.end(), [&](const auto& e) {
      return e.second.record.LocalPort == localPort && e.second.record.LocalIP == localIP;
    });
    if (sameAddress < kMaxPerAddress) state_->running.emplace(rec.ID, RunningState{rec, cmd, pid, pidStarted});
    else rec.ID.clear();
  }
  // The cleared ID carries the refusal out of the locked block, so that the kill and the wait run
  // without holding the lock.
  if (rec.ID.empty()) {
    // Not tracked, so nobody else reaps it. The profile stays on disk.
    killLaunch(*cmd, pid, pidStarted);
    (void)cmd->wait();
    return pp::proxyPortLimit(localIP, localPort, kMaxPerAddress);
  }
  // The thread holds its own reference to the state and none to the service, so it may outlive the
  // service. It must start after the insertion, since waitAndCleanup returns at once when it finds
  // no entry for the ID.
  std::thread([state = state_, id = rec.ID] { waitAndCleanup(state, id); }).detach();
  return rec;
}

// An ID with no entry counts as success, so stopping a launch that has already ended is no error;
// only an empty ID is refused.
Status ProgramProxyService::StopByRuntimeID(const Context& /*ctx*/, std::string_view runtimeID) {
  const std::string id = trim(runtimeID);
  if (id.empty()) return pp::ErrProgramNotFound;
  bool exists = false;
  {
    std::shared_lock lock(state_->mu);
    // Only a first look: the shared lock is released before stopByRuntimeID, which searches again
    // under the exclusive lock and does nothing if the entry has gone meanwhile.
    exists = state_->running.contains(id);
  }
  if (exists) stopByRuntimeID(*state_, id);
  return ok();
}

Status ProgramProxyService::StopByProgramID(const Context& /*ctx*/, std::string_view programID) {
  const std::string id = trim(programID);
  if (id.empty()) return pp::ErrProgramNotFound;
  // The IDs are collected first because stopByRuntimeID locks the same mutex exclusively and
  // erases from the map; calling it inside the loop would deadlock.
  std::vector<std::string> ids;
  {
    std::shared_lock lock(state_->mu);
    for (const auto& [rid, e] : state_->running) {
      if (e.record.ProgramID == id) ids.push_back(rid);
    }
  }
  for (const auto& rid : ids) stopByRuntimeID(*state_, rid);
  return ok();
}

// Works on a snapshot of the table: a launch registered after the shared lock is released, such as
// one still searching for its main process, keeps running.
Status ProgramProxyService::StopAll(const Context& /*ctx*/) {
  std::vector<std::string> ids;
  {
    std::shared_lock lock(state_->mu);
    for (const auto& [rid, e] : state_->running) ids.push_back(rid);
  }
  for (const auto& rid : ids) stopByRuntimeID(*state_, rid);
  return ok();
}

Result<std::vector<pp::RunningProcess>> ProgramProxyService::ListRunning(const Context& /*ctx*/) {
  std::vector<pp::RunningProcess> out;
  {
    std::shared_lock lock(state_->mu);
    for (const auto& [rid, e] : state_->running) out.push_back(e.record);
  }
  // Sorted on the copies, after the lock is released. Launches with equal StartedAt keep the order
  // of the map, which is by runtime ID.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.StartedAt > b.StartedAt; });
  return out;
}

// The ID serves only to find the kind; profiles of every launch of that kind are removed. An
// unsupported name has to be turned away before the directory is built, because profileBaseDir
// maps unknown kinds to "chrome" and Chrome's profiles would be deleted instead.
Status ProgramProxyService::ClearCache(const Context& ctx, std::string_view programID) {
  const std::string id = trim(programID);
  if (id.empty()) return pp::ErrProgramNotFound;
  OSTREL_TRY(const auto program, findProgramByID(ctx, id));
  namespace fs = std::filesystem;
  // Without a temporary directory there are no profiles, and a relative path
  // would reach into the working directory.
  if (resolveProgramKind(program.Name).empty() || !platform::pathFromUtf8(options_.tempDir).is_absolute()) return ok();
  std::error_code ec;
  // Every failure here is silent: a profile in use may stay, in part or whole.
  for (fs::directory_iterator it(platform::pathFromUtf8(profileBaseDir(options_.tempDir, program.Name)), ec), end; !ec && it != end;
       it.increment(ec)) {
    // Kept apart from `ec`, which ends the loop: one directory that cannot be removed must not
    // stop the removal of the rest.
    std::error_code ignored;
    if (it->is_directory(ignored) && hasPrefix(platform::utf8Of(it->path().filename()), "ot_")) {
      fs::remove_all(it->path(), ignored);
    }
  }
  return ok();
}

}  // namespace ostrel::service::programproxy
