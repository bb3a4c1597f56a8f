// Starting, finding and stopping other programs (CreateProcessW, Toolhelp32
// snapshots, tree kill) is not built yet on Windows: each call fails with a
// clear error.
#include "platform/process.h"

#include "platform/windows/not_yet.h"

namespace ostrel::platform {

ChildProcess::~ChildProcess() = default;

Status ChildProcess::wait() { return windows::notOnWindowsYet("waiting for a process"); }

void ChildProcess::kill() {}

Status ChildProcess::killTree() { return treeKiller_(pid_); }

Result<std::shared_ptr<ChildProcess>> startProcess(const std::string&, const std::vector<std::string>&) {
  return windows::notOnWindowsYet("starting a program");
}

Result<pid_t> findProcessByCommandLine(const std::vector<std::string>&) {
  return windows::notOnWindowsYet("finding a process by its command line");
}

Result<bool> isProcessAlive(pid_t) { return windows::notOnWindowsYet("looking up a process"); }

Status killProcessTree(pid_t) { return windows::notOnWindowsYet("stopping a process tree"); }

}  // namespace ostrel::platform
