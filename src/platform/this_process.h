#pragma once
// The running program itself, as other programs see it.
#include <sys/types.h>

#include <string>

#include "common/result.h"

namespace ostrel::platform {

// This process's ID (the updater waits for it to end).
pid_t currentProcessId();

// The absolute path of the running executable; on Linux with symbolic links
// resolved.
Result<std::string> currentExecutablePath();

}  // namespace ostrel::platform
