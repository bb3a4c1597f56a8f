#pragma once
// Texts describing or running commands: the log form of a launch and the
// PowerShell queries that find a browser's main process (the Windows command
// line is platform/windows_command_line.h).
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::service::programproxy {

// Executable and arguments, each double-quoted with backslash escapes, joined
// by single spaces. For the log only.
std::string formatCommand(std::string_view exePath, const std::vector<std::string>& args);

// PowerShell scripts finding a browser process by its command line; single
// quotes in the values are doubled.
std::string browserPIDQueryScript(std::string_view processName, std::string_view userDataDir);
std::string firefoxPIDQueryScript(std::string_view profileDir);

}  // namespace ostrel::service::programproxy
