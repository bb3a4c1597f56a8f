#pragma once
// The command line of a Windows program, which reads its own arguments back
// out of one string (CommandLineToArgvW and the C runtime's rules). Pure text,
// so it is built and tested on every system.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

// One argument: "" when empty; enclosed in quotes when it holds a space or a
// tab; a quote gets a backslash, and backslashes before a quote (or before
// the closing quote) are doubled.
std::string windowsQuoteArg(std::string_view arg);

// The program first, then each argument, quoted and joined by spaces.
std::string windowsCommandLine(std::string_view exe, const std::vector<std::string>& args);

}  // namespace ostrel::platform
