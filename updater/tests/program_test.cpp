// The updater end to end: the real binary (and, where the waits must run out,
// the same program in-process with a clock that moves only when slept on)
// against a fake installer and a fake program.
#include <gtest/gtest.h>

#include <sstream>

#include "child_process.h"
#include "fakes.h"
#include "log_capture.h"
#include "updater.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::freshDir;
using testing::reap;
using testing::slurp;
using testing::startChild;
using testing::writeScript;

// Records its directory and arguments, prints on both outputs, exits with
// $FAKE_INSTALLER_EXIT.
const char* kFakeInstaller =
    "#!/bin/sh\n"
    "{ echo \"$PWD\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$FAKE_INSTALLER_RECORD\"\n"
    "echo \"installing into $PWD\"\n"
    "echo 'one warning' >&2\n"
    "exit \"${FAKE_INSTALLER_EXIT:-0}\"\n";

// Writes where and how it was started.
const char* kFakeApp =
    "#!/bin/sh\n"
    "echo \"$PWD|$#|${OSTREL_SERVE-}\" > \"$PWD/restarted.tmp\"\n"
    "mv \"$PWD/restarted.tmp\" \"$PWD/restarted\"\n";

class UpdaterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    installDir_ = root_ / "Ostrel Desktop";
    exe_ = installDir_ / "ostrel-desktop";
    installer_ = installDir_ / "updates" / "ostrel-desktop-1.0.9-installer";
    record_ = root_ / "installer-record";
    writeScript(exe_, kFakeApp);
    writeScript(installer_, kFakeInstaller);
  }
  void TearDown() override { fs::remove_all(root_); }

  struct Run {
    int code = -1;
    std::string output;  // standard output and error
  };

  // Runs the real binary with our environment plus `extra` ("NAME=value").
  Run runBinary(const Strings& args, const Strings& extra = {}) {
    Strings env{"FAKE_INSTALLER_RECORD=" + record_.string(), "OSTREL_SERVE=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    Strings argv{UPDATER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = root_ / "binary-output";
    const pid_t pid = startChild(argv, out.string(), envp.data());
    const int status = reap(pid);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out)};
  }

  Strings standardArgs(int64_t pid) {
    return {"--installer", installer_.string(), "--app-pid", std::to_string(pid), "--app-exe", exe_.string()};
  }
  Strings messages() { return testing::logMessages(installDir_ / "logs" / "updater.log"); }
  bool restarted() { return testing::waitForFile(installDir_ / "restarted"); }

  fs::path root_, installDir_, exe_, installer_, record_;
};

TEST_F(UpdaterProgram, WaitsForTheOldProcessInstallsAndRestarts) {
  // The old program ends shortly after; until it is collected it is a zombie
  // of ours, which counts as ended.
  const pid_t old = startChild({"/bin/sleep", "0.3"});
  const Run run = runBinary({"-installer", " " + installDir_.string() + "/updates/./../updates//" +
                                               installer_.filename().string() + " ",
                             "-app-pid=" + std::to_string(old), "--app-exe=" + exe_.string()});
  reap(old);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(messages(), (Strings{
                            "updater started installer=" + installer_.string() + " appPID=" + std::to_string(old) +
                                " appExe=" + exe_.string(),
                            "waiting app process exit: pid=" + std::to_string(old),
                            "waiting executable unlock: " + exe_.string(),
                            "start installer in silent mode: " + installer_.string(),
                            "installer output: installing into " + installDir_.string() + "\\none warning",
                            "installer completed",
                            "restarting app: " + exe_.string(),
                            "updater completed successfully",
                        }));
  // The switches arrive as three arguments, the directory with its blank intact.
  EXPECT_EQ(slurp(record_), installDir_.string() + "\n[/S]\n[/UPDATE]\n[/D=" + installDir_.string() + "]\n");
  // Restarted without arguments, in the install directory, with our
  // environment (browser mode stays on).
  ASSERT_TRUE(restarted());
  EXPECT_EQ(slurp(installDir_ / "restarted"), installDir_.string() + "|0|1\n");
}

// A child that has already ended but is not collected yet: a pid that is gone
// and cannot be reused while the test runs.
pid_t endedChild() {
  const pid_t pid = startChild({"/bin/true"});
  testing::waitUntilZombie(pid);
  return pid;
}

// Outside text (paths, the installer's output) cannot forge lines of the
// log: each message stays on its line, control characters escaped.
TEST_F(UpdaterProgram, OutsideTextStaysOnItsLogLine) {
  const pid_t old = endedChild();
  // Directory names may hold line breaks; the separators make the date.
  const fs::path installer = installDir_ / "updates" / "a\n[updater] 2024" / "01" / "01 00:00:00.000000 forged" / "setup";
  writeScript(installer, "#!/bin/sh\nprintf 'done\\n[updater] 2024/01/01 00:00:00.000000 forged\\033[2K\\n'\n");
  const Run run = runBinary({"--installer", installer.string(), "--app-pid", std::to_string(old), "--app-exe",
                             exe_.string()});
  reap(old);
  EXPECT_EQ(run.code, 0) << run.output;
  const std::string shown = installDir_.string() + "/updates/a\\n[updater] 2024/01/01 00:00:00.000000 forged/setup";
  EXPECT_EQ(messages(), (Strings{
                            "updater started installer=" + shown + " appPID=" + std::to_string(old) +
                                " appExe=" + exe_.string(),
                            "waiting app process exit: pid=" + std::to_string(old),
                            "waiting executable unlock: " + exe_.string(),
                            "start installer in silent mode: " + shown,
                            "installer output: done\\n[updater] 2024/01/01 00:00:00.000000 forged\\x1b[2K",
                            "installer completed",
                            "restarting app: " + exe_.string(),
                            "updater completed successfully",
                        }));
  std::istringstream raw(slurp(installDir_ / "logs" / "updater.log"));
  int lines = 0;
  for (std::string line; std::getline(raw, line);) ++lines;
  EXPECT_EQ(lines, 8);
  EXPECT_TRUE(restarted());
}

// An installer that prints far more than is kept and leaves a child running
// that holds its output: the updater goes on once the installer has ended and
// logs only the end of what it printed.
TEST_F(UpdaterProgram, LongOutputAndABackgroundChildOfTheInstaller) {
  const pid_t old = endedChild();
  writeScript(installer_,
              "#!/bin/sh\n"
              "head -c 4194304 /dev/zero | tr '\\0' x\n"
              "printf '\\nthe end\\n'\n"
              "sleep 30 &\n"
              "echo $! > \"$FAKE_INSTALLER_RECORD\"\n");
  const Run run = runBinary(standardArgs(old));
  reap(old);
  const pid_t background = std::stoi(slurp(record_));
  const bool stillHolding = testing::holdsOutputPipe(background);
  ::kill(background, SIGKILL);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(stillHolding) << "the updater waited for the installer's background child";
  const Strings log = messages();
  ASSERT_EQ(log.size(), 8u);
  // What is kept ends in "\nthe end\n": trimmed, then escaped.
  EXPECT_EQ(log[4], "installer output: " + std::string(kOutputKept - 9, 'x') + "\\nthe end");
  EXPECT_EQ(log[5], "installer completed");
  EXPECT_TRUE(restarted());
}

TEST_F(UpdaterProgram, FailuresAreLoggedAndNothingIsRestarted) {
  const pid_t old = endedChild();
  const fs::path dirAsExe = installDir_ / "a-directory";
  fs::create_directories(dirAsExe);
  const struct {
    const char* name;
    Strings args;
    Strings env;
    Strings tail;  // the last log messages
    bool installerRan;
  } cases[] = {
      {"installer exits 3",
       standardArgs(old),
       {"FAKE_INSTALLER_EXIT=3"},
       {"start installer in silent mode: " + installer_.string(),
        "installer output: installing into " + installDir_.string() + "\\none warning",
        "updater failed: installer failed with exit code 3"},
       true},
      {"installer missing",
       {"--installer", (root_ / "gone").string(), "--app-pid", std::to_string(old), "--app-exe", exe_.string()},
       {},
       {"updater started installer=" + (root_ / "gone").string() + " appPID=" + std::to_string(old) +
            " appExe=" + exe_.string(),
        "updater failed: installer not found: stat " + (root_ / "gone").string() + ": no such file or directory"},
       false},
      {"executable missing",
       {"--installer", installer_.string(), "--app-pid", std::to_string(old), "--app-exe",
        (installDir_ / "gone").string()},
       {},
       {"updater failed: app executable not found: stat " + (installDir_ / "gone").string() +
        ": no such file or directory"},
       false},
      // Not a lock: waiting would not help, so the wait fails at once.
      {"executable cannot be opened",
       {"--installer", installer_.string(), "--app-pid", std::to_string(old), "--app-exe", dirAsExe.string()},
       {},
       {"waiting executable unlock: " + dirAsExe.string(),
        "updater failed: wait executable unlock: open " + dirAsExe.string() + ": is a directory"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(installDir_ / "logs");
    fs::remove(record_);
    const Run run = runBinary(c.args, c.env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.output, "");
    const Strings log = messages();
    ASSERT_GE(log.size(), c.tail.size());
    EXPECT_EQ(Strings(log.end() - static_cast<ptrdiff_t>(c.tail.size()), log.end()), c.tail);
    for (const auto& m : log) EXPECT_FALSE(m.starts_with("restarting app: ")) << m;
    EXPECT_EQ(fs::exists(record_), c.installerRan);
  }
  reap(old);
  EXPECT_FALSE(fs::exists(installDir_ / "restarted"));
}

TEST_F(UpdaterProgram, LogIsAppendedAcrossRuns) {
  const Strings args{"--installer", (root_ / "gone").string(), "--app-pid", "7", "--app-exe", exe_.string()};
  EXPECT_EQ(runBinary(args).code, 1);
  EXPECT_EQ(runBinary(args).code, 1);
  const Strings log = messages();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].starts_with("updater started ")) << log[0];
  EXPECT_TRUE(log[2].starts_with("updater started ")) << log[2];
  EXPECT_EQ(fs::status(installDir_ / "logs" / "updater.log").permissions() & fs::perms(0022), fs::perms::none);
}

TEST_F(UpdaterProgram, CommandLineAndLoggerFailuresGoToStandardError) {
  const Run help = runBinary({"-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.output.starts_with(std::string("Usage of ") + UPDATER_BINARY + ":\n  -app-exe string\n"))
      << help.output;

  const Run none = runBinary({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.output, "invalid arguments: --installer is required\n");

  const Run pid0 = runBinary({"--installer", installer_.string(), "--app-pid", "0", "--app-exe", exe_.string()});
  EXPECT_EQ(pid0.code, 2);
  EXPECT_EQ(pid0.output, "invalid arguments: --app-pid must be > 0\n");

  const Run unknown = runBinary({"--force"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(unknown.output.starts_with("flag provided but not defined: -force\nUsage of ")) << unknown.output;

  // "logs" taken by a file: the log cannot be opened.
  std::ofstream(installDir_ / "logs") << "";
  const Run noLog = runBinary(standardArgs(7));
  EXPECT_EQ(noLog.code, 1);
  EXPECT_EQ(noLog.output, "init updater logger failed: mkdir " + (installDir_ / "logs").string() + ": not a directory\n");
  EXPECT_FALSE(fs::exists(record_));
}

// The waits at their real limits, in-process: the clock only moves when the
// updater sleeps, so two minutes pass at once.
class UpdaterWaits : public UpdaterProgram {
 protected:
  int runInProcess(int64_t pid) {
    const auto sys = makeSystem();
    testing::StepClock clock;
    std::ostringstream err;
    Strings argv{"updater"};
    for (auto& a : standardArgs(pid)) argv.push_back(a);
    const int code = runUpdater(argv, {*sys, clock, [] { return std::chrono::system_clock::now(); }, err});
    EXPECT_EQ(err.str(), "");
    return code;
  }
};

TEST_F(UpdaterWaits, OldProgramStillRunning) {
  const pid_t old = startChild({"/bin/sleep", "60"});
  const int code = runInProcess(old);
  ::kill(old, SIGKILL);
  reap(old);
  EXPECT_EQ(code, 1);
  const Strings log = messages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "updater failed: wait app process exit: timeout after 2m0s");
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(installDir_ / "restarted"));
}

TEST_F(UpdaterWaits, ExecutableStillLocked) {
  const pid_t old = endedChild();
  const pid_t holder = testing::runCopyOfSleep(exe_);
  const int code = runInProcess(old);
  ::kill(holder, SIGKILL);
  reap(holder);
  reap(old);
  EXPECT_EQ(code, 1);
  const Strings log = messages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(),
            "updater failed: wait executable unlock: timeout after 1m30s: open " + exe_.string() + ": text file busy");
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace updater
