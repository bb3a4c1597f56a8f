/*
 * Carries out the update in a fixed order: both files must exist, the old process must be gone and
 * its executable must open for writing before the installer runs, and the app is started again
 * only after the installer succeeded. The steps reach the system and the time through System and
 * Clock and report by Status; runUpdate stops at the first failure.
 */
#include "update_run.h"

#include "duration_text.h"
#include "installer_args.h"
#include "paths.h"
#include "text.h"

namespace updater {

Status waitProcessExit(System& sys, Clock& clock, int64_t pid, std::chrono::nanoseconds limit) {
  const auto deadline = clock.now() + limit;
  for (;;) {
    // Checked before the deadline, so a process that ended during the last sleep still counts as
    // gone. The wait may therefore run past the limit by about one poll.
    if (!sys.processExists(pid)) return {};
    if (clock.now() > deadline) return fail("timeout after " + durationText(limit));
    clock.sleep(kProcessExitPoll);
  }
}

Status waitExecutableUnlock(System& sys, Clock& clock, const std::string& path, std::chrono::nanoseconds limit) {
  const auto deadline = clock.now() + limit;
  for (;;) {
    const OpenAttempt attempt = sys.tryOpenForWriting(path);
    switch (attempt.outcome) {
      case OpenAttempt::Outcome::Opened:
        return {};
      case OpenAttempt::Outcome::Failed:
        // Waiting does not cure a missing permission or a wrong path.
        return fail(attempt.error);
      case OpenAttempt::Outcome::Locked:
        break;
    }
    if (clock.now() > deadline) return fail("timeout after " + durationText(limit) + ": " + attempt.error);
    clock.sleep(kUnlockPoll);
  }
}

Status runInstaller(System& sys, Logger& log, const std::string& installer, const std::string& installDir) {
  auto run = sys.runHidden(installer, installerArguments(installDir), installDir);
  if (!run) {
    // Only a demand for elevation earns a second try; other start errors end the update here.
    if (!run.error().elevationRequired) return wrap("installer execution failed: ", run.error());
    log.log("installer requires elevation, retrying with ShellExecuteEx runas");
    // This way yields an exit code but no output, so there is nothing to log from the installer.
    auto elevated = sys.runElevated(installer, installerParameters(installDir), installDir);
    if (!elevated) return wrap("installer execution failed: ", elevated.error());
    if (*elevated != 0) return fail("installer failed with exit code " + std::to_string(*elevated));
    return {};
  }
  // Logged before the exit code is judged, so that a failing installer's own words reach the log.
  if (const std::string_view output = trimSpace(run->output); !output.empty()) {
    log.log("installer output: " + std::string(output));
  }
  if (run->exitCode != 0) return fail("installer failed with exit code " + std::to_string(run->exitCode));
  return {};
}

Status restartApp(System& sys, const std::string& exe, const std::string& installDir) {
  auto started = sys.startDetached(exe, installDir);
  // Success and errors other than a demand for elevation go back unchanged.
  if (started || !started.error().elevationRequired) return started;
  return sys.startElevated(exe, installDir);
}

Status runUpdate(System& sys, Clock& clock, Logger& log, const Options& options) {
  const std::string installDir = parentDir(options.appExe);
  // Checking first makes a wrong path fail at once, not after waits of up to 120 and 90 seconds.
  if (auto st = sys.statFile(options.installer); !st) return wrap("installer not found: ", st.error());
  if (auto st = sys.statFile(options.appExe); !st) return wrap("app executable not found: ", st.error());

  log.log("waiting app process exit: pid=" + std::to_string(options.appPID));
  if (auto st = waitProcessExit(sys, clock, options.appPID); !st) return wrap("wait app process exit: ", st.error());

  log.log("waiting executable unlock: " + options.appExe);
  if (auto st = waitExecutableUnlock(sys, clock, options.appExe); !st) {
    return wrap("wait executable unlock: ", st.error());
  }

  log.log("start installer in silent mode: " + options.installer);
  if (auto st = runInstaller(sys, log, options.installer, installDir); !st) return st;

  log.log("installer completed");
  log.log("restarting app: " + options.appExe);
  if (auto st = restartApp(sys, options.appExe, installDir); !st) return wrap("start updated app failed: ", st.error());
  return {};
}

}  // namespace updater
