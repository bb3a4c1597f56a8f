#pragma once
// Starts the updater program for a downloaded installer and does not wait
// for it: in a session of its own, standard streams on /dev/null, no
// descriptor of this process inherited, the environment unchanged (the
// restarted program needs the same configuration).
#include <string>

#include "common/result.h"

namespace ostrel::update {

struct UpdaterLaunch {
  std::string updaterPath;    // the program to run
  std::string installerPath;  // --installer
  std::string exePath;        // --app-exe, absolute
  std::string workDir;        // the program's directory
};

// "updater executable unavailable (PATH): CAUSE" when the updater's file
// status cannot be read; "start updater failed: CAUSE" when it does not start.
Status launchUpdater(const UpdaterLaunch& launch);

}  // namespace ostrel::update
