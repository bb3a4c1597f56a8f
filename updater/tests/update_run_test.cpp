// The update steps over a scripted system and a clock that moves only when
// slept on, so the real limits are checked without waiting.
#include <gtest/gtest.h>

#include <sstream>

#include "fakes.h"
#include "log_capture.h"
#include "update_run.h"
#include "updater.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::FakeSystem;
using testing::StepClock;
using Strings = std::vector<std::string>;

// Builds one scripted open attempt that reports a lock; the tests list these in FakeSystem::opens
// in the order the attempts should see them.
OpenAttempt locked(std::string error) { return {OpenAttempt::Outcome::Locked, std::move(error)}; }

TEST(UpdaterWaitProcessExit, EndsOnceTheProcessIsGone) {
  FakeSystem sys;
  int looks = 0;
  // The pid test comes first, so only looks at 4242 are counted. Looks 1, 2 and 3 find the process
  // and look 4 does not, which gives three sleeps; a wait that asked for another pid would end
  // with none.
  sys.exists = [&looks](int64_t pid) { return pid == 4242 && ++looks <= 3; };
  StepClock clock;
  EXPECT_TRUE(waitProcessExit(sys, clock, 4242).has_value());
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>(3, 300ms)));
}

TEST(UpdaterWaitProcessExit, TimesOutAfterTwoMinutes) {
  FakeSystem sys;
  sys.exists = [](int64_t) { return true; };
  StepClock clock;
  const auto start = clock.now();
  const auto st = waitProcessExit(sys, clock, 4242);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "timeout after 2m0s");
  // Together the two bounds pin the overshoot to a single poll. With 300 ms steps, 400 sleeps land
  // exactly on 120 s, which is not yet past the limit, so the 401st sleep ends the wait at 120.3
  // s.
  EXPECT_GT(clock.now() - start, 120s);
  EXPECT_LE(clock.now() - start, 120s + 300ms);
}

TEST(UpdaterUnlockWait, WaitsOutALock) {
  FakeSystem sys;
  // Two locked attempts, then a default OpenAttempt, which has to count as a successful open.
  // Three opens with two sleeps show that the wait pauses only after a locked attempt, not after
  // the one that succeeds.
  sys.opens = {locked("open /x/app: text file busy"), locked("open /x/app: text file busy"), OpenAttempt{}};
  StepClock clock;
  EXPECT_TRUE(waitExecutableUnlock(sys, clock, "/x/app").has_value());
  EXPECT_EQ(sys.openCount, 3);
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>(2, 250ms)));
}

TEST(UpdaterUnlockWait, TimeoutNamesTheLastOpenError) {
  FakeSystem sys;
  // The two texts differ so that the message shows which attempt it came from. The wait runs for
  // over 90 s at 250 ms a poll, far beyond two attempts, so the test relies on the last entry
  // still answering once the script is used up.
  sys.opens = {locked("open /x/app: first"), locked("open /x/app: text file busy")};
  StepClock clock;
  const auto start = clock.now();
  const auto st = waitExecutableUnlock(sys, clock, "/x/app");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "timeout after 1m30s: open /x/app: text file busy");
  EXPECT_GT(clock.now() - start, 90s);
}

TEST(UpdaterUnlockWait, OtherErrorsFailAtOnce) {
  FakeSystem sys;
  // The first attempt is a lock and costs the one sleep. The second has the outcome Failed, which
  // ends the wait at once and passes its text on without the timeout prefix.
  sys.opens = {locked("open /x/app: text file busy"), {OpenAttempt::Outcome::Failed, "open /x/app: permission denied"}};
  StepClock clock;
  const auto st = waitExecutableUnlock(sys, clock, "/x/app");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "open /x/app: permission denied");
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

// Gives each test its own directory and a real Logger writing below it, so that expectations are
// checked against the lines that reached the file.
class WithLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the test's name is passed, not its suite. UpdaterRun does the same, so names should
    // stay distinct across both fixtures.
    dir_ = testing::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto opened = Logger::open(dir_.string(), [] { return std::chrono::system_clock::now(); });
    // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences an empty
    // log_. TearDown still runs, and resetting an empty pointer is harmless.
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    log_ = std::move(*opened);
  }
  void TearDown() override {
    log_.reset();  // Windows removes no file that is still open
    std::filesystem::remove_all(dir_);
  }
  // Reads the file while log_ still has it open, so a line must have reached the file by the time
  // the logging call returns.
  Strings messages() { return testing::logMessages(dir_ / "logs" / "updater.log"); }

  std::filesystem::path dir_;
  std::unique_ptr<Logger> log_;
};

using UpdaterRunInstaller = WithLog;

TEST_F(UpdaterRunInstaller, SilentSwitchesAndOutputLogged) {
  FakeSystem sys;
  // Blank space at both ends is there to be trimmed, while the inner line break must survive as a
  // backslash and an n, keeping the whole output on one log line.
  sys.hidden = Finished{0, "\n  extracting files\ndone \r\n"};
  EXPECT_TRUE(runInstaller(sys, *log_, "/opt/x/updates/setup", "/opt/x dir").has_value());
  ASSERT_EQ(sys.calls.size(), 1u);
  EXPECT_EQ(sys.calls[0].what, "runHidden");
  EXPECT_EQ(sys.calls[0].file, "/opt/x/updates/setup");
  // The directory contains a space yet stays one unquoted argument, and /D= comes last.
  EXPECT_EQ(sys.calls[0].args, (Strings{"/S", "/UPDATE", "/D=/opt/x dir"}));
  EXPECT_EQ(sys.calls[0].dir, "/opt/x dir");
  EXPECT_EQ(messages(), (Strings{"installer output: extracting files\\ndone"}));
}

TEST_F(UpdaterRunInstaller, ExitCodesAndStartFailures) {
  const struct {
    const char* name;
    // Either the installer ran and left an exit code with its output, or it could not be started
    // at all; the two lead to different error prefixes.
    Result<Finished> hidden;
    std::string error;  // empty: success
    Strings log;
  } cases[] = {
      {"quiet success", Finished{0, " \n"}, "", {}},
      {"exit 3", Finished{3, "bad disk"}, "installer failed with exit code 3", {"installer output: bad disk"}},
      {"no exit state", Finished{-1, ""}, "installer failed with exit code -1", {}},
      {"start failed", std::unexpected(Error{"fork/exec /opt/x/setup: permission denied"}),
       "installer execution failed: fork/exec /opt/x/setup: permission denied", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the log between cases while the logger keeps it open. This needs appending writes: a
    // logger writing at its old offset would leave a run of zero bytes before the next line.
    std::filesystem::resize_file(dir_ / "logs" / "updater.log", 0);
    FakeSystem sys;
    sys.hidden = c.hidden;
    const auto st = runInstaller(sys, *log_, "/opt/x/setup", "/opt/x");
    EXPECT_EQ(st.has_value() ? "" : st.error().message, c.error);
    // Output is logged even when the exit code is a failure, as with "bad disk", but output that
    // trims to nothing, such as " \n", adds no line.
    EXPECT_EQ(messages(), c.log);
    EXPECT_EQ(sys.calls.size(), 1u);  // never elevated
  }
}

TEST_F(UpdaterRunInstaller, ElevatedRetryDecidesByItsExitCode) {
  const struct {
    const char* name;
    Result<int> elevated;
    std::string error;
  } cases[] = {
      {"elevated success", 0, ""},
      {"elevated exit 5", 5, "installer failed with exit code 5"},
      {"shell refused", std::unexpected(Error{"The operation was canceled by the user."}),
       "installer execution failed: The operation was canceled by the user."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::resize_file(dir_ / "logs" / "updater.log", 0);
    FakeSystem sys;
    // The hidden start reports that elevation is needed, which is what triggers the second call;
    // from then on only the elevated result decides.
    sys.hidden = testing::needsElevation();
    sys.elevated = c.elevated;
    const auto st = runInstaller(sys, *log_, "C:\\X\\updates\\setup.exe", "C:\\Program Files\\X");
    EXPECT_EQ(st.has_value() ? "" : st.error().message, c.error);
    // The retry notice is the sole line, since an elevated run hands back an exit code and no
    // output to log.
    EXPECT_EQ(messages(), (Strings{"installer requires elevation, retrying with ShellExecuteEx runas"}));
    ASSERT_EQ(sys.calls.size(), 2u);
    EXPECT_EQ(sys.calls[1].what, "runElevated");
    EXPECT_EQ(sys.calls[1].file, "C:\\X\\updates\\setup.exe");
    // Unlike the hidden run, the switches travel as one string, again with the path unquoted at
    // the end.
    EXPECT_EQ(sys.calls[1].args, (Strings{"/S /UPDATE /D=C:\\Program Files\\X"}));
    EXPECT_EQ(sys.calls[1].dir, "C:\\Program Files\\X");
  }
}

TEST(UpdaterRestartApp, ElevatesOnlyWhenDemanded) {
  FakeSystem plain;
  EXPECT_TRUE(restartApp(plain, "/opt/x/app", "/opt/x").has_value());
  ASSERT_EQ(plain.calls.size(), 1u);
  EXPECT_EQ(plain.calls[0].what, "startDetached");
  EXPECT_EQ(plain.calls[0].dir, "/opt/x");

  FakeSystem broken;
  // An error other than the demand for elevation comes back unchanged, with no second attempt.
  broken.detached = fail("fork/exec /opt/x/app: exec format error");
  EXPECT_EQ(restartApp(broken, "/opt/x/app", "/opt/x").error().message, "fork/exec /opt/x/app: exec format error");
  EXPECT_EQ(broken.calls.size(), 1u);

  FakeSystem elevated;
  elevated.detached = testing::needsElevation();
  // When the elevated start fails too, its error is the one returned, not the first demand for
  // elevation.
  elevated.elevatedStart = fail("The operation was canceled by the user.");
  EXPECT_EQ(restartApp(elevated, "C:\\X\\app.exe", "C:\\X").error().message,
            "The operation was canceled by the user.");
  ASSERT_EQ(elevated.calls.size(), 2u);
  EXPECT_EQ(elevated.calls[1].what, "startElevated");
  EXPECT_EQ(elevated.calls[1].file, "C:\\X\\app.exe");
  EXPECT_EQ(elevated.calls[1].dir, "C:\\X");
}

// The whole program over the scripted system: exit codes, log lines, and no
// restart after a failure.
class UpdaterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only paths are built here; whether the program finds these files is decided by statErrors in
    // the fake.
    exe_ = (dir_ / "app").string();
    installer_ = (dir_ / "updates" / "setup").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each run gets a new clock, so the time limits start afresh, but sys_ carries over, including
  // its recorded calls. A test that runs more than once must replace it first.
  int run() {
    StepClock clock;
    std::ostringstream err;
    const int code = runUpdater({"updater", "--installer", installer_, "--app-pid", "4242", "--app-exe", exe_},
                                {sys_, clock, [] { return std::chrono::system_clock::now(); }, err});
    err_ = err.str();
    return code;
  }
  Strings messages() { return testing::logMessages(dir_ / "logs" / "updater.log"); }
  Strings callNames() {
    Strings out;
    for (const Call& c : sys_.calls) out.push_back(c.what);
    return out;
  }

  FakeSystem sys_;
  std::filesystem::path dir_;
  std::string exe_, installer_, err_;
};

TEST_F(UpdaterRun, LogsEveryStepInOrder) {
  int looks = 0;
  // The process is seen once and gone at the second look, so the run passes through the wait
  // rather than around it.
  sys_.exists = [&looks](int64_t) { return ++looks == 1; };
  sys_.hidden = Finished{0, "ok"};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(messages(), (Strings{
                            "updater started installer=" + installer_ + " appPID=4242 appExe=" + exe_,
                            "waiting app process exit: pid=4242",
                            "waiting executable unlock: " + exe_,
                            "start installer in silent mode: " + installer_,
                            "installer output: ok",
                            "installer completed",
                            "restarting app: " + exe_,
                            "updater completed successfully",
                        }));
  EXPECT_EQ(callNames(), (Strings{"runHidden", "startDetached"}));
  // The installer is pointed at the directory holding the app, not at the updates directory it is
  // started from.
  EXPECT_EQ(sys_.calls[0].dir, dir_.string());
  EXPECT_EQ(sys_.calls[1].file, exe_);
}

TEST_F(UpdaterRun, EveryFailureIsLoggedAndStopsTheRestart) {
  const struct {
    const char* name;
    // Receives the fake, then the installer path, then the executable path.
    std::function<void(FakeSystem&, const std::string&, const std::string&)> setup;
    // {installer} and {exe} stand for the paths of the current run and are filled in before
    // comparing.
    std::string failure;  // after "updater failed: "
    Strings calls;
  } cases[] = {
      {"installer missing",
       [](FakeSystem& s, const std::string& installer, const std::string&) {
         s.statErrors[installer] = "stat " + installer + ": no such file or directory";
       },
       "installer not found: stat {installer}: no such file or directory", {}},
      {"executable missing",
       [](FakeSystem& s, const std::string&, const std::string& exe) {
         s.statErrors[exe] = "stat " + exe + ": no such file or directory";
       },
       "app executable not found: stat {exe}: no such file or directory", {}},
      {"old process stays", [](FakeSystem& s, const std::string&, const std::string&) { s.exists = [](int64_t) { return true; }; },
       "wait app process exit: timeout after 2m0s", {}},
      {"executable stays locked",
       [](FakeSystem& s, const std::string&, const std::string& exe) {
         s.opens = {locked("open " + exe + ": text file busy")};
       },
       "wait executable unlock: timeout after 1m30s: open {exe}: text file busy", {}},
      {"installer exits 3", [](FakeSystem& s, const std::string&, const std::string&) { s.hidden = Finished{3, ""}; },
       "installer failed with exit code 3", {"runHidden"}},
      {"restart fails",
       [](FakeSystem& s, const std::string&, const std::string& exe) {
         s.detached = fail("fork/exec " + exe + ": permission denied");
       },
       "start updated app failed: fork/exec {exe}: permission denied", {"runHidden", "startDetached"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the old log makes the last line read below belong to this case.
    std::filesystem::remove_all(dir_ / "logs");
    // Drops the previous case's script and its recorded calls, which would otherwise show up in
    // callNames().
    sys_ = FakeSystem{};
    c.setup(sys_, installer_, exe_);
    EXPECT_EQ(run(), 1);
    std::string failure = c.failure;
    // 11 and 5 are the lengths of the two placeholders. Just the first occurrence is replaced, so
    // a table entry may use each of them once.
    if (auto at = failure.find("{installer}"); at != std::string::npos) failure.replace(at, 11, installer_);
    if (auto at = failure.find("{exe}"); at != std::string::npos) failure.replace(at, 5, exe_);
    const Strings log = messages();
    // Must be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "updater failed: " + failure);
    for (const auto& line : log) EXPECT_NE(line, "updater completed successfully");
    // The restart is the last call, made only once everything before succeeded.
    EXPECT_EQ(callNames(), c.calls);
    // These failures are reported in the log and by exit code 1, with nothing on the error stream.
    EXPECT_EQ(err_, "");
  }
}

}  // namespace
}  // namespace updater
