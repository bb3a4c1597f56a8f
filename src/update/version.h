#pragma once
// The application version shown in the user interface and compared by the
// update check. Set at build time from the project version in CMake, so there
// is one place to change it.
#include <string_view>

namespace ostrel::update {

std::string_view AppVersion();

}  // namespace ostrel::update
