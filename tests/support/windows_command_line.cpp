/*
 * Builds a Windows command line by quoting each argument on its own and joining the results with
 * single spaces.
 */
#include "support/windows_command_line.h"

namespace ostrel::testing {

std::string quoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes waits in the count until the next character is known: one before a
    // quote becomes 2 * 1 + 1 = 3, one before a letter stays 1.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string windowsCommandLine(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += quoteWindowsArgument(a);
  }
  return out;
}

}  // namespace ostrel::testing
