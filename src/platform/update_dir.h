#pragma once
// Where the self-update downloads an installer.
#include <string>

#include "common/result.h"

namespace ostrel::platform {

// Linux: "updates" in the program's directory `installDir`, since the program
// is installed per user in a writable place. Windows: the user's
// LOCALAPPDATA\ostrel-desktop\updates, since the program's directory (under
// Program Files) is not writable without elevation.
Result<std::string> updateDownloadDir(const std::string& installDir);

// Makes `dir` unless it is a directory already. Linux: the last level only
// (0755), so an install directory that cannot be written fails here, before
// anything is downloaded. Windows: with its missing parents.
Status makeUpdateDownloadDir(const std::string& dir);

}  // namespace ostrel::platform
