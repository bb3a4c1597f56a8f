#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

extern char** environ;

namespace ostrel::platform {
namespace {

Error sysError(std::string_view what, int err) { return errorf("{}: {}", what, std::strerror(err)); }

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct StatLine {
  char state = '?';
  pid_t ppid = 0;
  unsigned long long startTime = 0;
};

// /proc/PID/stat: "pid (comm) state ppid ... starttime(22nd field)". The
// command name may hold blanks and parentheses, so parse after the last ")".
std::optional<StatLine> readStat(pid_t pid) {
  auto text = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  StatLine s;
  std::istringstream in(text->substr(close + 1));
  std::string skip;
  in >> s.state >> s.ppid;
  for (int field = 5; field < 22; ++field) in >> skip;
  in >> s.startTime;
  if (!in) return std::nullopt;
  return s;
}

std::vector<pid_t> allPids() {
  std::vector<pid_t> pids;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return pids;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long v = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0' && v > 0) pids.push_back(static_cast<pid_t>(v));
  }
  ::closedir(d);
  return pids;
}

}  // namespace

ChildProcess::~ChildProcess() = default;

Status ChildProcess::wait() {
  // Wait without reaping first, so kill() cannot race with the PID being freed.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return sysError("wait", errno);
  }
  int status = 0;
  {
    std::lock_guard lock(mu_);
    if (!reaped_) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }
  if (info.si_code == CLD_EXITED) {
    if (info.si_status == 0) return ok();
    return errorf("exit status {}", info.si_status);
  }
  return errorf("signal: {}", info.si_status == SIGKILL ? "killed" : ::strsignal(info.si_status));
}

void ChildProcess::kill() {
  std::lock_guard lock(mu_);
  if (!reaped_) ::kill(pid_, SIGKILL);
}

Status ChildProcess::killTree() {
  std::lock_guard lock(mu_);
  if (reaped_) return ok();
  return treeKiller_(pid_);
}

Result<std::shared_ptr<ChildProcess>> startProcess(const std::string& exe, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Sockets and database files of ours must not live on in the browser.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A fresh signal mask and default handlers, whatever this process changed.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return sysError("fork/exec " + exe, rc);
  return std::make_shared<ChildProcess>(pid);
}

Result<pid_t> findProcessByCommandLine(const std::vector<std::string>& needles) {
  pid_t best = 0;
  unsigned long long bestStart = 0;
  for (pid_t pid : allPids()) {
    auto cmd = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    // Zombies and kernel threads have an empty command line.
    if (!cmd || cmd->empty()) continue;
    std::replace(cmd->begin(), cmd->end(), '\0', ' ');
    bool all = true;
    for (const auto& n : needles) all = all && cmd->find(n) != std::string::npos;
    if (!all) continue;
    const auto st = readStat(pid);
    if (!st || st->state == 'Z') continue;
    if (best == 0 || st->startTime < bestStart || (st->startTime == bestStart && pid < best)) {
      best = pid;
      bestStart = st->startTime;
    }
  }
  return best;
}

Result<bool> isProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const auto st = readStat(pid);
  if (!st) return false;  // ended between the two looks
  return st->state != 'Z' && st->state != 'X';
}

uint64_t processStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  const auto st = readStat(pid);
  return st ? st->startTime : 0;
}

// Linux hands out IDs in turn, so one is not reused between this look and the
// tree's stop.
Status killProcessTreeStartedAt(pid_t pid, uint64_t started) {
  if (started == 0 || processStartTime(pid) != started) return ok();
  return killProcessTree(pid);
}

Status killProcessTree(pid_t pid) {
  if (pid <= 0) return ok();
  // Stop the tree, then kill it. A stopped process forks no more, and a child
  // forked while the tree was being read is found on the next pass; killed
  // parents hand their children to init, after which the links are lost, so
  // nothing is killed before the whole tree is known.
  std::set<pid_t> stopped;
  std::vector<pid_t> tree;
  for (int pass = 0; pass < 100; ++pass) {
    std::multimap<pid_t, pid_t> children;
    for (pid_t p : allPids()) {
      if (auto st = readStat(p)) children.emplace(st->ppid, p);
    }
    std::vector<pid_t> found{pid};
    for (size_t i = 0; i < found.size(); ++i) {
      auto [lo, hi] = children.equal_range(found[i]);
      for (auto it = lo; it != hi; ++it) found.push_back(it->second);
    }
    std::vector<pid_t> fresh;
    for (pid_t p : found) {
      if (!stopped.insert(p).second) continue;
      ::kill(p, SIGSTOP);
      tree.push_back(p);
      fresh.push_back(p);
    }
    if (fresh.empty()) break;
    // The stop takes effect when the process next runs; until then it may
    // still fork, so the next read waits for it (briefly: a process in an
    // uninterruptible wait is given up on).
    for (pid_t p : fresh) {
      for (int i = 0; i < 200; ++i) {
        const auto st = readStat(p);
        if (!st || st->state == 'T' || st->state == 't' || st->state == 'Z' || st->state == 'X') break;
        ::usleep(500);
      }
    }
  }
  Status result = ok();
  for (pid_t p : tree) {
    if (::kill(p, SIGKILL) != 0 && errno != ESRCH && p == pid) result = sysError("kill", errno);
  }
  return result;
}

}  // namespace ostrel::platform
