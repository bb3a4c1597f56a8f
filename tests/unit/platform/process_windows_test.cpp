// Starting, finding and stopping processes on Windows, with real processes
// under wine. Wine cannot force a process ID to be reused; that rule is
// checked on a made-up table (ProcessTree.*).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/path_text.h"
#include "platform/this_process.h"

namespace ostrel::platform {
namespace {

using namespace std::chrono_literals;

// Built beside this test (empty if this test's own path is unknown).
std::string childExe() {
  const auto self = currentExecutablePath();
  return self ? utf8Of(pathFromUtf8(*self).replace_filename("process_child.exe")) : "";
}

// A mark no other process's command line holds.
std::string mark(const std::string& what) {
  return "ostrel-" + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Polls `done` for up to 10 s (a guard against a hang, not a deadline).
bool eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

pid_t found(const std::string& needle) {
  auto pid = findProcessByCommandLine({needle, "process_child"});
  return pid ? *pid : -1;
}

TEST(WindowsProcess, AStartedProgramIsFoundByItsCommandLineAndKilled) {
  const std::string me = mark("one");
  auto child = startProcess(childExe(), {me, "with space"});
  ASSERT_TRUE(child) << child.error().message();
  const pid_t pid = (*child)->pid();
  EXPECT_TRUE(eventually([&] { return found(me) == pid; })) << "found " << found(me) << ", started " << pid;
  EXPECT_EQ(findProcessByCommandLine({me, "with space"}).value_or(-1), pid);
  EXPECT_EQ(isProcessAlive(pid).value_or(false), true);

  (*child)->kill();
  auto end = (*child)->wait();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message(), "exit status 1");
  EXPECT_EQ(isProcessAlive(pid).value_or(true), false);
  EXPECT_EQ(found(me), 0);
}

TEST(WindowsProcess, KillTreeEndsTheProgramAndWhatItStarted) {
  const std::string parentMark = mark("parent");
  const std::string childMark = mark("grandchild");
  auto child = startProcess(childExe(), {parentMark, "spawn", childMark});
  ASSERT_TRUE(child) << child.error().message();
  pid_t grandchild = 0;
  ASSERT_TRUE(eventually([&] { return (grandchild = found(childMark)) > 0; }));

  EXPECT_TRUE((*child)->killTree());
  EXPECT_FALSE((*child)->wait());
  EXPECT_TRUE(eventually([&] { return isProcessAlive(grandchild).value_or(true) == false; }))
      << "the grandchild lives on";
  EXPECT_TRUE((*child)->killTree()) << "a tree already reaped is no error";
}

TEST(WindowsProcess, OnlyTheProcessThatStartedThenIsKilledByNumber) {
  const std::string me = mark("started");
  auto child = startProcess(childExe(), {me});
  ASSERT_TRUE(child) << child.error().message();
  const pid_t pid = (*child)->pid();
  const uint64_t started = processStartTime(pid);
  ASSERT_NE(started, 0u);
  EXPECT_EQ(processStartTime(pid), started) << "the same process reads the same";
  // Another creation time stands for a later holder of the ID: left alone.
  EXPECT_TRUE(killProcessTreeStartedAt(pid, started + 1));
  EXPECT_TRUE(killProcessTreeStartedAt(pid, 0));
  EXPECT_EQ(isProcessAlive(pid).value_or(false), true);
  EXPECT_TRUE(killProcessTreeStartedAt(pid, started));
  EXPECT_FALSE((*child)->wait()) << "killed";
}

TEST(WindowsProcess, NoProcessAnswers) {
  EXPECT_EQ(isProcessAlive(0).value_or(true), false);
  EXPECT_EQ(isProcessAlive(-1).value_or(true), false);
  EXPECT_TRUE(killProcessTree(0));
  EXPECT_EQ(findProcessByCommandLine({mark("nobody")}).value_or(-1), 0);
  auto missing = startProcess("C:\\no\\such\\program.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("start C:\\no\\such\\program.exe: ")) << missing.error().message();
}

}  // namespace
}  // namespace ostrel::platform
