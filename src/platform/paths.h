#pragma once
// Where the user's files live.
#include <string>

#include "common/result.h"

namespace ostrel::platform {

// The user's configuration directory: on Linux $XDG_CONFIG_HOME, else
// ~/.config; fails when neither can be found. Not created here.
Result<std::string> userConfigDir();

}  // namespace ostrel::platform
