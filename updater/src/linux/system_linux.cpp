// The updater's system services on Linux. Programs are installed per user in
// a writable directory, so nothing here ever asks for elevation.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>

#include "../output_tail.h"
#include "../paths.h"
#include "../system.h"
#include "../text.h"

extern char** environ;

namespace updater {
namespace {

// A process we started gets a clean slate: default signal handling, nothing
// blocked, and none of our descriptors (the log file among them).
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void nullStdin() { posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0); }
  void nullOutput() {
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, 1, 2);
  }
  void outputTo(int fd) {
    posix_spawn_file_actions_adddup2(&actions_, fd, 1);
    posix_spawn_file_actions_adddup2(&actions_, fd, 2);
  }
  void workingDirectory(const std::string& dir) { posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()); }
  void newSession() { flags_ |= POSIX_SPAWN_SETSID; }

  // Starts `file` with `args`; errors read "fork/exec <file>: <cause>".
  Result<pid_t> spawn(const std::string& file, const std::vector<std::string>& args) {
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_setflags(&attr_, static_cast<short>(flags_ | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, file.c_str(), &actions_, &attr_, argv.data(), environ);
    if (rc != 0) return fail(pathError("fork/exec", file, rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  int flags_ = 0;
};

// The child changes its directory before it executes the file, so a relative
// file name must be made absolute from ours first.
std::string absoluteFrom(const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return file;
  return joinPath(cwd, file);
}

// Reads what is left in the pipe without waiting, but no more than it can
// hold: a child still writing into it must not keep us here.
void drainAvailable(int fd, OutputTail& tail) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  size_t left = capacity > 0 ? static_cast<size_t>(capacity) : size_t{64} << 10;
  char buf[16384];
  while (left > 0) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, left));
    if (n > 0) {
      tail.append(std::string_view(buf, static_cast<size_t>(n)));
      left -= static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

// Collects the output of `pid` from `out` until the process itself ends (a
// child it left in the background may hold the pipe open for much longer),
// then takes what it wrote last, and reaps it. Gives the wait status.
Result<int> collectUntilExit(pid_t pid, int out, OutputTail& tail) {
  // Readable once the process has ended. Without it (kernels before 5.3) a
  // short poll interval stands in.
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool pipeOpen = true;
  char buf[16384];
  int status = 0;
  for (;;) {
    pollfd watched[2] = {{pipeOpen ? out : -1, POLLIN, 0}, {exited, POLLIN, 0}};
    if (::poll(watched, 2, exited >= 0 ? -1 : 100) < 0 && errno != EINTR) pipeOpen = false;
    if (pipeOpen && watched[0].revents != 0) {
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n > 0) {
        tail.append(std::string_view(buf, static_cast<size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        pipeOpen = false;
      }
    }
    // Once nothing more can be read, only the end of the process is awaited.
    const pid_t waited = ::waitpid(pid, &status, pipeOpen ? WNOHANG : 0);
    if (waited == pid) break;
    if (waited < 0 && errno != EINTR) {
      const int err = errno;
      if (exited >= 0) ::close(exited);
      return fail("wait: " + errnoText(err));
    }
  }
  if (exited >= 0) ::close(exited);
  if (pipeOpen) drainAvailable(out, tail);
  return status;
}

class FdAppendFile final : public AppendFile {
 public:
  explicit FdAppendFile(int fd) : fd_(fd) {}
  ~FdAppendFile() override { ::close(fd_); }
  FdAppendFile(const FdAppendFile&) = delete;
  FdAppendFile& operator=(const FdAppendFile&) = delete;

  Status write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail("write: " + errnoText(errno));
      }
      text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

class LinuxSystem final : public System {
 public:
  // /proc/PID/stat holds "pid (comm) state ...". The command name may contain
  // blanks and parentheses, so the state follows the last ")". A zombie has
  // ended; it only waits for its parent to collect it.
  bool processExists(int64_t pid) override {
    if (pid <= 0 || pid > INT_MAX) return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return false;
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
  }

  // A running executable refuses to be opened for writing with ETXTBSY; that
  // is the lock to wait out. Every other error is final.
  OpenAttempt tryOpenForWriting(const std::string& path) override {
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      return {};
    }
    const int err = errno;
    return {err == ETXTBSY ? OpenAttempt::Outcome::Locked : OpenAttempt::Outcome::Failed, pathError("open", path, err)};
  }

  Status statFile(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(pathError("stat", path, errno));
    return {};
  }

  Result<Finished> runHidden(const std::string& file, const std::vector<std::string>& args,
                             const std::string& dir) override {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));
    SpawnSetup setup;
    setup.nullStdin();
    setup.outputTo(fds[1]);
    setup.workingDirectory(dir);
    auto pid = setup.spawn(absoluteFrom(file), args);
    ::close(fds[1]);
    if (!pid) {
      ::close(fds[0]);
      return std::unexpected(pid.error());
    }
    OutputTail tail(kOutputKept);
    auto status = collectUntilExit(*pid, fds[0], tail);
    ::close(fds[0]);
    if (!status) return std::unexpected(status.error());
    Finished done;
    done.output = tail.take();
    done.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return done;
  }

  Result<int> runElevated(const std::string&, const std::string&, const std::string&) override {
    return fail("elevation is not available on this platform");
  }

  // In a session of its own, so that it lives on after the updater and is
  // not hit by signals meant for the updater's terminal or process group.
  Status startDetached(const std::string& file, const std::string& dir) override {
    SpawnSetup setup;
    setup.nullStdin();
    setup.nullOutput();
    setup.workingDirectory(dir);
    setup.newSession();
    auto pid = setup.spawn(absoluteFrom(file), {});
    if (!pid) return std::unexpected(pid.error());
    return {};
  }

  Status startElevated(const std::string&, const std::string&) override {
    return fail("elevation is not available on this platform");
  }
};

}  // namespace

std::unique_ptr<System> makeSystem() { return std::make_unique<LinuxSystem>(); }

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

Status makeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", dir, ENOTDIR));
  }
  const std::string parent = parentDir(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto made = makeDirectories(parent); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    const int err = errno;
    // Someone else may have created it meanwhile.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", dir, err));
  }
  return {};
}

Result<std::unique_ptr<AppendFile>> openAppend(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(pathError("open", path, errno));
  return std::make_unique<FdAppendFile>(fd);
}

}  // namespace updater
