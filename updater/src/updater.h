#pragma once
// The whole program as a function, so that tests can run it with a clock of
// their own.
#include <ostream>
#include <string>
#include <vector>

#include "logger.h"
#include "system.h"

namespace updater {

struct Environment {
  System& system;
  Clock& clock;
  WallClock wallClock;  // for the log's time stamps
  std::ostream& err;    // standard error
};

// Runs the updater on `argv` (program name first) and gives its exit code:
// 0 done (or help shown), 1 the log could not be opened or the update failed,
// 2 the command line is invalid.
int runUpdater(const std::vector<std::string>& argv, Environment env);

}  // namespace updater
