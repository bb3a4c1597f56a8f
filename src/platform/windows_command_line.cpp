#include "platform/windows_command_line.h"

namespace ostrel::platform {

std::string windowsQuoteArg(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  const bool enclose = arg.find_first_of(" \t") != std::string_view::npos;
  if (!enclose && arg.find('"') == std::string_view::npos) return std::string(arg);
  std::string out;
  if (enclose) out += '"';
  // Backslashes are literal unless a quote follows them; then each one is
  // doubled, and the quote itself escaped.
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '"') out.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  if (enclose) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

// A path cannot hold a quote, so the program's name, which is read without
// escapes, comes out the same under the argument rules.
std::string windowsCommandLine(std::string_view exe, const std::vector<std::string>& args) {
  std::string line = windowsQuoteArg(exe);
  for (const auto& a : args) {
    line += ' ';
    line += windowsQuoteArg(a);
  }
  return line;
}

}  // namespace ostrel::platform
