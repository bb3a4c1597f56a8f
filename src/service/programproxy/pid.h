#pragma once
// Finding a browser's main process from the profile it was given: the started
// launcher may hand over to another process.
#include <chrono>
#include <string_view>

#include "common/result.h"

namespace ostrel::service::programproxy {

// Looks every 250 ms, up to `limit`, for a live process whose command line
// holds "--user-data-dir=" and `dir`.
Result<int> resolveBrowserPIDByUserDataDir(std::string_view dir, std::chrono::milliseconds limit);
// The same with "-profile" and `dir`.
Result<int> resolveFirefoxPIDByProfile(std::string_view dir, std::chrono::milliseconds limit);

}  // namespace ostrel::service::programproxy
