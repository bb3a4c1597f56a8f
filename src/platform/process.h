#pragma once
// Starting, finding, watching and killing other programs' processes.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ostrel::platform {

// SIGKILL to pid and every descendant of it. A process already gone is no
// error.
Status killProcessTree(pid_t pid);

// When `pid` started, in a unit of the system's own that only orders; 0 when
// it cannot be read (no such process, or not ours to look at). An ID with its
// start time names one process; the ID alone names whoever holds it now.
uint64_t processStartTime(pid_t pid);

// killProcessTree, if `pid` is still the process that started at `started`;
// otherwise (it ended, its ID may be another's, or `started` is 0) nothing
// is killed.
Status killProcessTreeStartedAt(pid_t pid, uint64_t started);

// A process started by us. Thread-safe: one thread may block in wait() while
// another calls kill() or killTree(); neither signals a process that wait()
// has reaped, so a recycled PID is never hit.
class ChildProcess {
 public:
  using TreeKiller = std::function<Status(pid_t)>;
  // `treeKiller` does the work of killTree(); tests replace it to see when it
  // is called.
  explicit ChildProcess(pid_t pid, TreeKiller treeKiller = killProcessTree)
      : pid_(pid), treeKiller_(std::move(treeKiller)) {}
  // Windows: `handle` is the process's handle, owned from here on; while it
  // is held the process's ID cannot go to another process.
  ChildProcess(pid_t pid, std::intptr_t handle, TreeKiller treeKiller = killProcessTree)
      : pid_(pid), handle_(handle), treeKiller_(std::move(treeKiller)) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Blocks until the process ends and reaps it. An error describes an
  // unsuccessful end ("exit status 1", "signal: killed"); success is code 0.
  Status wait();
  // SIGKILL unless already reaped.
  void kill();
  // The process and its descendants, unless already reaped: while unreaped its
  // ID stays its own, and wait() does not reap it before this returns.
  Status killTree();

 private:
  pid_t pid_;
  std::intptr_t handle_ = -1;
  TreeKiller treeKiller_;
  std::mutex mu_;
  bool reaped_ = false;
};

// Starts `exe` with `args`, our environment and working directory, standard
// input, output and error on /dev/null and no other inherited descriptor.
Result<std::shared_ptr<ChildProcess>> startProcess(const std::string& exe, const std::vector<std::string>& args);

// The oldest live process whose command line contains every one of `needles`;
// 0 when none does.
Result<pid_t> findProcessByCommandLine(const std::vector<std::string>& needles);

// False for pid <= 0, a process that does not exist, or a zombie.
Result<bool> isProcessAlive(pid_t pid);

}  // namespace ostrel::platform
