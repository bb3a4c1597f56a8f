#pragma once
// The update itself, once the command line is valid and the log is open.
#include <chrono>
#include <cstdint>
#include <string>

#include "error.h"
#include "logger.h"
#include "options.h"
#include "system.h"

namespace updater {

inline constexpr std::chrono::seconds kProcessExitLimit{120};
inline constexpr std::chrono::milliseconds kProcessExitPoll{300};
inline constexpr std::chrono::seconds kUnlockLimit{90};
inline constexpr std::chrono::milliseconds kUnlockPoll{250};

// Waits until the process is gone: "timeout after 2m0s" past the limit.
Status waitProcessExit(System& sys, Clock& clock, int64_t pid, std::chrono::nanoseconds limit = kProcessExitLimit);

// Waits until the executable opens for writing. A lock that outlasts the
// limit fails with "timeout after 1m30s: " + the last open error; an error
// that is not a lock fails at once with its text.
Status waitExecutableUnlock(System& sys, Clock& clock, const std::string& path,
                            std::chrono::nanoseconds limit = kUnlockLimit);

// Runs the installer silently into `installDir`, elevated when the system
// demands it; logs its output.
Status runInstaller(System& sys, Logger& log, const std::string& installer, const std::string& installDir);

// Starts the updated program again, elevated when the system demands it.
Status restartApp(System& sys, const std::string& exe, const std::string& installDir);

// Every step from the existence checks to the restart, logging each.
Status runUpdate(System& sys, Clock& clock, Logger& log, const Options& options);

}  // namespace updater
