/*
 * Starts test children with posix_spawnp, reads their output and reaps them. Both constructors
 * choose a descriptor for the output, hand it to start() and then close their own copy. `process_`
 * stays -1 when nothing was started, and `reaped_` makes wait() collect the status once, after
 * which kill() does nothing.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/child_process_os.h"

extern char** environ;

namespace ostrel::testing {

namespace {

// The pointers refer to the strings in `v`, which must stay alive and unchanged until the spawn.
// The closing null ends the list, as posix_spawnp requires.
std::vector<char*> cstrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // An extra entry replaces the test's own of that name (getenv would find
  // whichever comes first).
  for (const auto& x : extra) {
    // The prefix keeps its "=", so "PATH=x" replaces PATH but leaves a name such as PATHS alone.
    const std::string prefix = x.substr(0, x.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

namespace os {

size_t readSome(std::intptr_t pipe, char* buf, size_t n) {
  for (;;) {
    const ssize_t r = ::read(static_cast<int>(pipe), buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    // An interrupted read is tried again; other errors count as the end of the output.
    if (errno != EINTR) return 0;
  }
}

}  // namespace os

void ChildProcess::start(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, std::intptr_t out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out == -1) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&fa, static_cast<int>(out), 1);
  }
  // The actions run in the order they were added. Descriptor 1 must be in place before it is
  // copied to 2, and `out` must be copied before everything from 3 up is closed.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // Nothing of the test process leaks into the peer (such as a proxy
  // connection, whose end the test wants to see).
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  auto env = environment(extraEnv);
  auto a = cstrings(argv);
  auto e = cstrings(env);
  pid_t pid = -1;
  // A failed spawn leaves -1, so started() reports false.
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  process_ = pid;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                           const std::string& logFile) {
  const int fd = logFile.empty() ? -1 : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A log file that cannot be opened means no child is started.
  if (!logFile.empty() && fd < 0) return;
  start(std::move(argv), extraEnv, fd);
  if (fd >= 0) ::close(fd);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, PipedOutput, std::vector<std::string> extraEnv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // Our copy of the write end must be closed afterwards, or reading would never see the end of the
  // output.
  start(std::move(argv), extraEnv, fds[1]);
  ::close(fds[1]);
  output_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (started() && !reaped_) {
    kill();
    // Reaps the killed child so that no zombie is left.
    wait();
  }
  if (output_ != -1) ::close(static_cast<int>(output_));
}

bool ChildProcess::started() const { return process_ > 0; }

int ChildProcess::wait() {
  if (started() && !reaped_) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

void ChildProcess::kill() { kill(SIGKILL); }

void ChildProcess::kill(int sig) {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (started() && !reaped_) ::kill(static_cast<pid_t>(process_), sig);
}

}  // namespace ostrel::testing
