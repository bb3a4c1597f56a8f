#include "platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace ostrel::platform {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or an errno value.
  int prepare(const std::string& workDir) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = 0;
    // Signals this process ignores or blocks (SIGPIPE, ...) must not carry over.
    if ((rc = ::posix_spawnattr_setsigmask(&attr_, &none)) != 0) return rc;
    if ((rc = ::posix_spawnattr_setsigdefault(&attr_, &all)) != 0) return rc;
    if ((rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF)) != 0) {
      return rc;
    }
    if ((rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) != 0) return rc;
    if ((rc = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0)) != 0) return rc;
    if ((rc = ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0)) != 0) return rc;
    // Listening sockets and store files of this process must not live on in
    // the started program.
    if ((rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) != 0) return rc;
    return ::posix_spawn_file_actions_addchdir_np(&actions_, workDir.c_str());
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// This process's environment with `extra` set over it.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace

Status startDetached(const DetachedProgram& program) {
  std::vector<std::string> args = program.args;
  args.insert(args.begin(), program.exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env = mergedEnvironment(program.environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  if (int rc = setup.prepare(program.workDir); rc != 0) return Error(std::strerror(rc));
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, program.exe.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
      rc != 0) {
    return Error(std::strerror(rc));
  }
  // Not waited for by the caller; reaped here so it never lingers as a zombie
  // while this process still runs.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok();
}

std::string executableFileName(std::string_view base) { return std::string(base); }

}  // namespace ostrel::platform
