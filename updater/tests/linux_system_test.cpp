// The Linux system services against real processes and files.
#include <gtest/gtest.h>

#include "child_process.h"
#include "fakes.h"
#include "log_capture.h"
#include "system.h"
#include "update_run.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::freshDir;
using testing::reap;
using testing::slurp;
using testing::startChild;
using testing::waitUntilZombie;
using testing::writeScript;

// Gives each test a directory of its own, named after the test, and a fresh System. The directory
// is removed afterwards, also when an assertion has failed.
class UpdaterLinuxSystem : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<System> sys_ = makeSystem();
  fs::path dir_;
};

TEST_F(UpdaterLinuxSystem, ProcessExistenceFromProc) {
  EXPECT_TRUE(sys_->processExists(::getpid()));
  EXPECT_FALSE(sys_->processExists(0));
  EXPECT_FALSE(sys_->processExists(-1));
  // Far beyond the 32 bits of pid_t; cut down to that width it would be 0.
  EXPECT_FALSE(sys_->processExists(int64_t{1} << 40));

  const pid_t child = startChild({"/bin/sleep", "60"});
  // Must stop the test here: startChild gives -1 on failure, and kill with -1 would signal every
  // process we are allowed to signal.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(sys_->processExists(child));
  ::kill(child, SIGKILL);
  // Ended but not yet collected by its parent: gone all the same.
  waitUntilZombie(child);
  // A zombie still has its entry under /proc, so the mere presence of that entry cannot be the
  // answer.
  EXPECT_FALSE(sys_->processExists(child));
  reap(child);
  EXPECT_FALSE(sys_->processExists(child));
}

// Linux refuses to open a running executable for writing, and that refusal must be reported as
// Locked, the outcome worth another try.
TEST_F(UpdaterLinuxSystem, RunningExecutableIsLockedUntilItExits) {
  const fs::path exe = dir_ / "app";
  const pid_t child = testing::runCopyOfSleep(exe);
  ASSERT_GT(child, 0);
  const OpenAttempt busy = sys_->tryOpenForWriting(exe.string());
  EXPECT_EQ(busy.outcome, OpenAttempt::Outcome::Locked);
  EXPECT_EQ(busy.error, "open " + exe.string() + ": text file busy");

  ::kill(child, SIGKILL);
  // The signal only asks for the end; reaping waits for it, so the file is free when it is opened
  // again.
  reap(child);
  EXPECT_EQ(sys_->tryOpenForWriting(exe.string()).outcome, OpenAttempt::Outcome::Opened);
  EXPECT_EQ(fs::file_size(exe), fs::file_size("/bin/sleep"));  // opened, never truncated
}

// Locked invites another attempt, Failed does not: waiting cures neither a directory nor a missing
// file.
TEST_F(UpdaterLinuxSystem, OtherOpenErrorsAreFinal) {
  const OpenAttempt isDir = sys_->tryOpenForWriting(dir_.string());
  EXPECT_EQ(isDir.outcome, OpenAttempt::Outcome::Failed);
  EXPECT_EQ(isDir.error, "open " + dir_.string() + ": is a directory");
  const OpenAttempt missing = sys_->tryOpenForWriting((dir_ / "none").string());
  EXPECT_EQ(missing.outcome, OpenAttempt::Outcome::Failed);
  EXPECT_EQ(missing.error, "open " + (dir_ / "none").string() + ": no such file or directory");
  // The attempt must not create the file it was asked about.
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

// A clock whose first sleep ends the program that holds the executable.
class KillingClock final : public Clock {
 public:
  explicit KillingClock(pid_t victim) : victim_(victim) {}
  std::chrono::steady_clock::time_point now() override { return t_; }
  void sleep(std::chrono::nanoseconds d) override {
    t_ += d;
    ++sleeps;
    // Only the first sleep kills. Victim 0 makes later sleeps just move the time, and the check
    // also keeps a failed start's -1 away from kill.
    if (victim_ > 0) {
      ::kill(victim_, SIGKILL);
      // Reaped before the sleep returns, so the very next open attempt finds the executable free.
      reap(victim_);
      victim_ = 0;
    }
  }
  int sleeps = 0;

 private:
  pid_t victim_;
  std::chrono::steady_clock::time_point t_{};
};

// Runs the wait three times against real files: a lock that goes away, one that stays until the
// timeout, and an error that no waiting can cure.
TEST_F(UpdaterLinuxSystem, UnlockWaitOverRealLocks) {
  const fs::path exe = dir_ / "app";
  {
    const pid_t child = testing::runCopyOfSleep(exe);
    KillingClock clock(child);
    EXPECT_TRUE(waitExecutableUnlock(*sys_, clock, exe.string()).has_value());
    // The first attempt finds the lock, the one sleep ends its holder, and the second attempt
    // succeeds.
    EXPECT_EQ(clock.sleeps, 1);
  }
  {
    const pid_t child = testing::runCopyOfSleep(exe);
    // Time passes only on this clock, so the 90 seconds of the timeout are over long before the
    // child's 60 real seconds.
    testing::StepClock clock;
    const auto st = waitExecutableUnlock(*sys_, clock, exe.string());
    ::kill(child, SIGKILL);
    reap(child);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "timeout after 1m30s: open " + exe.string() + ": text file busy");
  }
  {
    testing::StepClock clock;
    const auto st = waitExecutableUnlock(*sys_, clock, dir_.string());
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "open " + dir_.string() + ": is a directory");
    // A Failed outcome is returned at once, without a single sleep.
    EXPECT_TRUE(clock.sleeps.empty());
  }
}

TEST_F(UpdaterLinuxSystem, StatNamesThePath) {
  EXPECT_TRUE(sys_->statFile(dir_.string()).has_value());
  EXPECT_EQ(sys_->statFile((dir_ / "x").string()).error().message,
            "stat " + (dir_ / "x").string() + ": no such file or directory");
}

TEST_F(UpdaterLinuxSystem, RunHiddenSeparateArgumentsWorkingDirectoryAndOutput) {
  // The space shows that a path reaches the script as one argument: split up, "/D=" would print as
  // two bracketed lines.
  const fs::path installDir = dir_ / "install dir";
  fs::create_directories(installDir);
  // The script reports what it was given. Its read must find standard input empty; a line arriving
  // there would add "stdin gave" to the output and break the comparison.
  writeScript(dir_ / "setup",
              "#!/bin/sh\n"
              "echo \"cwd=$PWD\"\n"
              "for a in \"$@\"; do echo \"[$a]\"; done\n"
              "echo 'to stderr' >&2\n"
              "read line && echo \"stdin gave $line\"\n"
              "exit 3\n");
  auto run = sys_->runHidden((dir_ / "setup").string(), {"/S", "/UPDATE", "/D=" + installDir.string()},
                             installDir.string());
  ASSERT_TRUE(run.has_value()) << run.error().message;
  // A non-zero exit code is a result of the run, not an error of runHidden.
  EXPECT_EQ(run->exitCode, 3);
  EXPECT_EQ(run->output, "cwd=" + installDir.string() + "\n[/S]\n[/UPDATE]\n[/D=" + installDir.string() +
                             "]\nto stderr\n");
}

// One MiB is far more than a pipe holds by default, so the output has to be drained while the
// script runs; otherwise the script would block on its write and not finish.
TEST_F(UpdaterLinuxSystem, RunHiddenKeepsOnlyTheEndOfALongOutput) {
  writeScript(dir_ / "setup", "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' x\necho\necho the end\n");
  auto run = sys_->runHidden((dir_ / "setup").string(), {}, dir_.string());
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->exitCode, 0);
  // The full text is 1048576 + 9 bytes, and exactly its last kOutputKept bytes must remain.
  const std::string whole = std::string(1 << 20, 'x') + "\nthe end\n";
  EXPECT_EQ(run->output, whole.substr(whole.size() - kOutputKept));
}

// A child left running in the background inherits the output pipe; the run
// ends with the installer itself, not when the last holder of the pipe does.
TEST_F(UpdaterLinuxSystem, RunHiddenEndsWhenTheProgramDoesNotWhenThePipeCloses) {
  writeScript(dir_ / "setup",
              "#!/bin/sh\n"
              "sleep 30 &\n"
              "echo $! > \"$PWD/background\"\n"
              "echo started\n"
              "exit 4\n");
  auto run = sys_->runHidden((dir_ / "setup").string(), {}, dir_.string());
  // The script writes this pid before it exits, so the file is complete once runHidden has
  // returned.
  const pid_t background = std::stoi(slurp(dir_ / "background"));
  // Looked at before the kill, which would close the pipe. Had the run waited for the sleeper to
  // end, its descriptor would be gone by now.
  const bool stillHolding = testing::holdsOutputPipe(background);
  ::kill(background, SIGKILL);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->exitCode, 4);
  EXPECT_EQ(run->output, "started\n");
  EXPECT_TRUE(stillHolding) << "the run waited for the background child";
}

// The program starts in "elsewhere", where no bin/setup exists, so the relative name has to be
// resolved against the caller's directory.
TEST_F(UpdaterLinuxSystem, RunHiddenResolvesARelativeFileFromOurDirectory) {
  writeScript(dir_ / "bin" / "setup", "#!/bin/sh\necho ran\n");
  fs::create_directories(dir_ / "elsewhere");
  const fs::path saved = fs::current_path();
  fs::current_path(dir_);
  auto run = sys_->runHidden("bin/setup", {}, (dir_ / "elsewhere").string());
  // The working directory belongs to the whole test process, so it is put back before any
  // assertion can leave the test.
  fs::current_path(saved);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->output, "ran\n");
}

TEST_F(UpdaterLinuxSystem, RunHiddenFailures) {
  writeScript(dir_ / "killed", "#!/bin/sh\nkill -9 $$\n");
  auto killed = sys_->runHidden((dir_ / "killed").string(), {}, dir_.string());
  ASSERT_TRUE(killed.has_value()) << killed.error().message;
  // Death by a signal leaves no exit code; it counts as a finished run with -1.
  EXPECT_EQ(killed->exitCode, -1);

  // Created without execute permission, so the start itself is refused and runHidden gives an
  // error instead of a result.
  std::ofstream(dir_ / "plain") << "not a program\n";
  auto refused = sys_->runHidden((dir_ / "plain").string(), {}, dir_.string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "fork/exec " + (dir_ / "plain").string() + ": permission denied");
  EXPECT_FALSE(refused.error().elevationRequired);
}

TEST_F(UpdaterLinuxSystem, StartDetachedInItsOwnSessionWithOurEnvironment) {
  const fs::path installDir = dir_ / "inst";
  // A descriptor of ours without close-on-exec must not reach the program.
  // (High, so the shell's own descriptors do not take its number.)
  const int opened = ::open((dir_ / "leak").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(opened, 0);
  // dup2 does not carry over close-on-exec, so this copy would survive into the new program unless
  // startDetached closes it.
  const int leak = ::dup2(opened, 57);
  ::close(opened);
  ASSERT_EQ(leak, 57);
  // Writes one line: pid, session, directory, argument count, the environment mark, the target of
  // standard output and that of the leaked descriptor. Field 6 of /proc/<pid>/stat is the session
  // id. The line goes to a temporary name and is then renamed, so waitForFile cannot see half of
  // it.
  writeScript(installDir / "app",
              "#!/bin/sh\n"
              "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
              "out=$(readlink /proc/$$/fd/1)\n"
              "fd=$(readlink /proc/$$/fd/" + std::to_string(leak) + " || true)\n"
              "echo \"$$|$sid|$PWD|$#|${UPDATER_TEST_MARK-}|$out|$fd\" > \"$PWD/started.tmp\"\n"
              "mv \"$PWD/started.tmp\" \"$PWD/started\"\n");
  ::setenv("UPDATER_TEST_MARK", "kept", 1);
  const auto st = sys_->startDetached((installDir / "app").string(), installDir.string());
  ::unsetenv("UPDATER_TEST_MARK");
  ::close(leak);
  ASSERT_TRUE(st.has_value()) << st.error().message;
  ASSERT_TRUE(testing::waitForFile(installDir / "started"));
  std::string line = slurp(installDir / "started");
  const pid_t pid = std::stoi(line.substr(0, line.find('|')));
  // Even in its own session the program is still our child, and would stay a zombie if it were not
  // reaped.
  reap(pid);
  const std::string p = std::to_string(pid);
  // A session id equal to the pid means the program leads its own session. The empty last field
  // shows that the descriptor was closed.
  EXPECT_EQ(line, p + "|" + p + "|" + installDir.string() + "|0|kept|/dev/null|\n");
}

TEST_F(UpdaterLinuxSystem, StartDetachedFailure) {
  const auto st = sys_->startDetached((dir_ / "missing").string(), dir_.string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "fork/exec " + (dir_ / "missing").string() + ": no such file or directory");
}

TEST_F(UpdaterLinuxSystem, LogDirectoryAndFile) {
  // The mask takes bits away from the mode of each new file, so it is fixed here for the 0755 and
  // 0644 checks and restored after them.
  const mode_t savedMask = ::umask(022);
  const fs::path logs = dir_ / "a" / "b" / "logs";
  EXPECT_TRUE(makeDirectories(logs.string()).has_value());
  EXPECT_TRUE(makeDirectories(logs.string()).has_value());  // already there
  EXPECT_EQ(fs::status(logs).permissions(), fs::perms(0755));
  auto file = openAppend((logs / "updater.log").string());
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE((*file)->write("one\n").has_value());
  // Destroys the AppendFile inside the result, so the second open starts anew and has to add to
  // the existing content.
  file->reset();
  auto again = openAppend((logs / "updater.log").string());
  ASSERT_TRUE(again.has_value());
  ASSERT_TRUE((*again)->write("two\n").has_value());
  again->reset();
  EXPECT_EQ(slurp(logs / "updater.log"), "one\ntwo\n");
  EXPECT_EQ(fs::status(logs / "updater.log").permissions(), fs::perms(0644));
  ::umask(savedMask);

  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(makeDirectories((dir_ / "file").string()).error().message,
            "mkdir " + (dir_ / "file").string() + ": not a directory");
  // The error names the ancestor that is in the way, not the directory that was asked for.
  EXPECT_EQ(makeDirectories((dir_ / "file" / "logs").string()).error().message,
            "mkdir " + (dir_ / "file").string() + ": not a directory");
  EXPECT_EQ(openAppend(dir_.string()).error().message, "open " + dir_.string() + ": is a directory");
}

}  // namespace
}  // namespace updater
