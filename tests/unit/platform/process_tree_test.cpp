// Killing a launched program's process tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace ostrel::platform {
namespace {

// Live processes whose whole command line is exactly `argv` (NULs between).
// Processes come and go while this reads, so every read may fail.
int countRunning(const std::string& argv) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const int fd = ::open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmd;
    char buf[256];
    ssize_t got = 0;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) cmd.append(buf, static_cast<size_t>(got));
    ::close(fd);
    if (got == 0 && cmd == argv) ++n;
  }
  return n;
}

template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(KillProcessTree, TakesChildrenForkedWhileTheTreeIsRead) {
  // A parent that never stops forking: a tree read once and then killed
  // misses the children forked in between, which live on under init.
  const std::string seconds = "600." + std::to_string(::getpid());
  const std::string childArgv = std::string("sleep") + '\0' + seconds + '\0';
  auto parent = startProcess("/bin/sh", {"-c", "while :; do sleep " + seconds + " & done"});
  ASSERT_TRUE(parent) << parent.error().message();
  // Nothing may outlive the test, whatever fails in it.
  struct Sweep {
    std::string pattern;
    ~Sweep() { (void)std::system(("pkill -KILL -f '" + pattern + "'").c_str()); }
  } sweep{"sleep " + seconds};
  ASSERT_TRUE(eventually([&] { return countRunning(childArgv) >= 20; }));

  ASSERT_TRUE(killProcessTree((*parent)->pid()));
  EXPECT_FALSE((*parent)->wait());  // killed
  EXPECT_TRUE(eventually([&] { return countRunning(childArgv) == 0; })) << countRunning(childArgv) << " left";
}

TEST(KillProcessTree, GoneOrInvalidIsNoError) {
  EXPECT_TRUE(killProcessTree(0));
  EXPECT_TRUE(killProcessTree(-1));
  auto done = startProcess("/bin/true", {});
  ASSERT_TRUE(done);
  ASSERT_TRUE((*done)->wait());
  EXPECT_TRUE(killProcessTree((*done)->pid()));
}

TEST(KillProcessTree, OnlyTheProcessThatStartedThen) {
  EXPECT_EQ(processStartTime(0), 0u);
  auto sleeper = startProcess("/bin/sleep", {"30"});
  ASSERT_TRUE(sleeper);
  const pid_t pid = (*sleeper)->pid();
  const uint64_t started = processStartTime(pid);
  ASSERT_NE(started, 0u);
  EXPECT_EQ(processStartTime(pid), started) << "the same process reads the same";
  // Another start time stands for a later holder of the number: left alone.
  EXPECT_TRUE(killProcessTreeStartedAt(pid, started + 1));
  EXPECT_TRUE(killProcessTreeStartedAt(pid, 0));
  EXPECT_EQ(isProcessAlive(pid).value_or(false), true);
  EXPECT_TRUE(killProcessTreeStartedAt(pid, started));
  EXPECT_FALSE((*sleeper)->wait()) << "killed";
  EXPECT_EQ(processStartTime(pid), 0u) << "ended and reaped";
}

// A child of the test's own, so the ChildProcess can be given a recording
// tree killer.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), nullptr), 0) << argv[0];
  return pid;
}

TEST(ChildProcessKillTree, OnlyWhileTheChildIsUnreaped) {
  std::vector<pid_t> killed;
  auto recording = [&](pid_t pid) {
    killed.push_back(pid);
    return killProcessTree(pid);
  };

  // Running: the tree is killed.
  const pid_t running = spawn({"/bin/sleep", "600"});
  ChildProcess live(running, recording);
  ASSERT_TRUE(live.killTree());
  EXPECT_EQ(killed, std::vector<pid_t>{running});
  auto end = live.wait();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message(), "signal: killed");

  // Ended but not yet reaped: its number is still its own.
  killed.clear();
  const pid_t zombie = spawn({"/bin/true"});
  ChildProcess ended(zombie, recording);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(ended.killTree());
  EXPECT_EQ(killed, std::vector<pid_t>{zombie});
  EXPECT_TRUE(ended.wait());

  // Reaped by its waiter: the number may belong to another process by now,
  // so nothing is signalled, however often a stop asks.
  killed.clear();
  EXPECT_TRUE(live.killTree());
  EXPECT_TRUE(ended.killTree());
  const pid_t quick = spawn({"/bin/true"});
  ChildProcess reaped(quick, recording);
  ASSERT_TRUE(reaped.wait());
  EXPECT_TRUE(reaped.killTree());
  EXPECT_TRUE(killed.empty()) << killed.size() << " kills after the reap";
}

}  // namespace
}  // namespace ostrel::platform
