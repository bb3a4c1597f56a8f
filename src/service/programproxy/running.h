#pragma once
// The launch table of ProgramProxyService and the work on one launch: waiting
// for it to end and stopping it.
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "domain/programproxy/launch.h"
#include "platform/process.h"
#include "service/programproxy/proxy_service.h"

namespace ostrel::service::programproxy {

struct RunningState {
  domain::programproxy::RunningProcess record;
  std::shared_ptr<platform::ChildProcess> cmd;  // the process we started
  int pid = 0;                                  // same as record.PID
  // When `pid` started, if it is not `cmd`: that process is not ours to wait
  // for, so it is watched and killed by ID and start time together.
  uint64_t pidStarted = 0;
};

struct ProgramProxyService::State {
  mutable std::shared_mutex mu;
  std::map<std::string, RunningState> running;  // by runtime ID
};

// Runs in the background for every launch: waits for the started process and,
// when another main process was resolved, for that one (up to 30 min), then
// removes the entry.
void waitAndCleanup(const std::shared_ptr<ProgramProxyService::State>& state, const std::string& runtimeID);

// Removes the entry, then kills what it started. Kill failures are ignored.
void stopByRuntimeID(ProgramProxyService::State& state, const std::string& runtimeID);

// Kills a launch: the started process with its tree, and the main process
// `pid` (started at `pidStarted`) when that is another one and still runs.
// Kill failures are ignored.
void killLaunch(platform::ChildProcess& cmd, int pid, uint64_t pidStarted);

// Polls every 500 ms until pid is gone, its state cannot be read, its ID
// belongs to a process other than the one started at `started`, or `limit`
// (when positive) has passed.
void waitProcessExit(int pid, uint64_t started, std::chrono::milliseconds limit);

}  // namespace ostrel::service::programproxy
