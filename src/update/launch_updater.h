#pragma once
// Starts the updater program for a downloaded installer and does not wait
// for it: detached, holding nothing of this process (platform::startDetached),
// with this process's environment plus the launch's own entries (the
// restarted program needs the same configuration).
#include <string>
#include <vector>

#include "common/result.h"

namespace ostrel::update {

struct UpdaterLaunch {
  std::string updaterPath;    // the program to run
  std::string installerPath;  // --installer
  std::string exePath;        // --app-exe, absolute
  std::string workDir;        // the program's directory
  // "NAME=value" entries set on top of this process's environment (browser
  // mode passes its address and token so the restarted program serves again).
  std::vector<std::string> environment;
};

// "updater executable unavailable (PATH): CAUSE" when the updater's file
// status cannot be read; "start updater failed: CAUSE" when it does not start.
Status launchUpdater(const UpdaterLaunch& launch);

}  // namespace ostrel::update
