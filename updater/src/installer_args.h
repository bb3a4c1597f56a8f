#pragma once
// How the installer is asked to update silently into the install directory.
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// "/S", "/UPDATE", "/D=" + dir: one argument each.
std::vector<std::string> installerArguments(std::string_view installDir);

// The same switches as one parameter text without added quotes, for an
// elevated start through the shell ("/S /UPDATE /D=C:\Program Files\X").
std::string installerParameters(std::string_view installDir);

// A Windows command line: each argument quoted only when it is empty or holds
// a blank, tab or quote, with backslashes doubled only where they precede a
// quote, so that the C runtime's parser gives back exactly `args`.
std::string windowsCommandLine(const std::vector<std::string>& args);

}  // namespace updater
