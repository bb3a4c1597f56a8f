/*
 * Hands a downloaded installer to the updater program. The updater's file status is read first, so
 * that a failure there gets its own error text; then the program is started detached, with this
 * process's id among its arguments.
 */
#include "update/launch_updater.h"

#include <filesystem>

#include "platform/detached_process.h"
#include "platform/path_text.h"
#include "platform/this_process.h"
#include "update/rules.h"

namespace ostrel::update {

Status launchUpdater(const UpdaterLaunch& launch) {
  std::error_code ec;
  (void)std::filesystem::status(platform::pathFromUtf8(launch.updaterPath), ec);
  if (ec) {
    return errorf("updater executable unavailable ({}): stat {}: {}", launch.updaterPath, launch.updaterPath,
                  ec.message());
  }
  const platform::DetachedProgram updater{
      launch.updaterPath, updaterArguments(launch.installerPath, platform::currentProcessId(), launch.exePath),
      launch.workDir, launch.environment};
  if (auto st = platform::startDetached(updater); !st) return wrap("start updater failed: %w", st.error());
  return ok();
}

}  // namespace ostrel::update
