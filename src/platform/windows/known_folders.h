#pragma once
// The user's known folders.
#include <string>

#include "common/result.h"

namespace ostrel::platform::windows {

// Roaming AppData (the settings) and local AppData (what stays on this
// machine: downloads, the app window's browser profile).
Result<std::string> roamingAppDataFolder();
Result<std::string> localAppDataFolder();

}  // namespace ostrel::platform::windows
