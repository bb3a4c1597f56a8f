#pragma once
// The error of a system facility this build does not have on Windows yet.
#include <string_view>

#include "common/error.h"

namespace ostrel::platform::windows {

inline Error notOnWindowsYet(std::string_view what) { return errorf("{} is not available on Windows yet", what); }

}  // namespace ostrel::platform::windows
