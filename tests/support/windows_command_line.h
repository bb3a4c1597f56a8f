#pragma once
// The command line CreateProcessW takes: the arguments joined into one text
// that the started program's C runtime (and CommandLineToArgvW) splits back
// into the same arguments. Pure text, so it is tested on every system.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::testing {

// One argument: as it is when it holds no blank and no quote, else in quotes,
// with every quote escaped and the backslashes before a quote (or before the
// closing quote) doubled. Empty is "".
std::string quoteWindowsArgument(std::string_view arg);
// The arguments, the program first, each quoted, joined by spaces.
std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace ostrel::testing
