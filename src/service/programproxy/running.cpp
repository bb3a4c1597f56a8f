#include "service/programproxy/running.h"

#include <thread>

#include "common/log.h"

namespace ostrel::service::programproxy {

void waitAndCleanup(const std::shared_ptr<ProgramProxyService::State>& state, const std::string& runtimeID) {
  std::shared_ptr<platform::ChildProcess> cmd;
  int pid = 0;
  uint64_t pidStarted = 0;
  {
    std::shared_lock lock(state->mu);
    auto it = state->running.find(runtimeID);
    if (it == state->running.end() || !it->second.cmd) return;
    cmd = it->second.cmd;
    pid = it->second.pid;
    pidStarted = it->second.pidStarted;
  }
  const Status waited = cmd->wait();
  log::printf("[program_proxy] process exited runtime_id={} pid={} err={}", runtimeID, pid,
              waited ? std::string("<nil>") : waited.error().message());
  if (pid > 0 && pid != cmd->pid()) waitProcessExit(pid, pidStarted, std::chrono::minutes(30));
  std::unique_lock lock(state->mu);
  state->running.erase(runtimeID);
}

void stopByRuntimeID(ProgramProxyService::State& state, const std::string& runtimeID) {
  RunningState entry;
  {
    std::unique_lock lock(state.mu);
    auto it = state.running.find(runtimeID);
    if (it == state.running.end()) return;
    entry = std::move(it->second);
    state.running.erase(it);
  }
  // The waiter reaps the started process.
  if (entry.cmd) killLaunch(*entry.cmd, entry.pid, entry.pidStarted);
}

void killLaunch(platform::ChildProcess& cmd, int pid, uint64_t pidStarted) {
  // A main process the launcher handed over to goes first, while it still
  // runs: it is not our child, and once it has ended its number is free, so
  // it is killed only while the number names the process that started then.
  if (pid > 0 && pid != cmd.pid()) (void)platform::killProcessTreeStartedAt(pid, pidStarted);
  // The started process through its child object, never by number: the
  // waiter may have reaped it already, and the number may be another's now.
  (void)cmd.killTree();
}

void waitProcessExit(int pid, uint64_t started, std::chrono::milliseconds limit) {
  if (pid < 1) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto alive = platform::isProcessAlive(pid);
    if (!alive || !*alive || platform::processStartTime(pid) != started) return;
    if (limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace ostrel::service::programproxy
