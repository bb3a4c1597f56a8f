#pragma once
// The command line and profile of one browser launch.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ostrel::service::programproxy {

// A new random version-4 UUID, 36 lower-case characters.
std::string newRandomUUID();

// 12 lower-case hexadecimal digits from a new random UUID.
std::string newProfileToken();

// Where the profiles of a program's launches go: tempDir/chrome, tempDir/edge
// or tempDir/firefox (an unknown kind counts as chrome).
std::string profileBaseDir(std::string_view tempDir, std::string_view programName);

// Chrome and Edge (and any unknown kind) get exactly two arguments and a
// profile directory the browser creates itself; Firefox gets four arguments
// and a profile created here holding "user.js" and "prefs.js". Profiles live at
// tempDir/KIND/ot_TOKEN.
Result<std::vector<std::string>> buildLaunchArgs(std::string_view tempDir, std::string_view token,
                                                 std::string_view programName, std::string_view proxyText);

// The twelve preference lines pointing every Firefox protocol at host:port.
std::string firefoxUserJS(std::string_view host, int port);
// Writes the lines to "user.js" then "prefs.js" in dir (0644).
Status writeFirefoxUserJS(const std::string& dir, std::string_view host, int port);

// The value of the first "--user-data-dir=" argument, trimmed; "" when none.
std::string resolveUserDataDirFromArgs(const std::vector<std::string>& args);
// The argument after the first "-profile", trimmed; "" when none.
std::string resolveProfileDirFromArgs(const std::vector<std::string>& args);

}  // namespace ostrel::service::programproxy
