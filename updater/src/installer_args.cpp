/*
 * Builds the installer's switches as a list or as one text, and joins argument lists into a
 * Windows command line.
 */
#include "installer_args.h"

namespace updater {
namespace {

std::string quoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      // Held back until the next character shows whether they must be doubled.
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    if (c == '"') {
      // One backslash before a quote becomes three: two stand for the backslash, the third escapes
      // the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Before other characters they stay single, as in C:\dir.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // ...and so are those before the closing quote.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

std::vector<std::string> installerArguments(std::string_view installDir) {
  return {"/S", "/UPDATE", "/D=" + std::string(installDir)};
}

std::string installerParameters(std::string_view installDir) { return "/S /UPDATE /D=" + std::string(installDir); }

std::string windowsCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += quoteWindowsArgument(a);
  }
  return out;
}

}  // namespace updater
