#pragma once
// The command line of the updater: three flags, each written with one or two
// leading dashes and its value either after "=" or as the next argument.
#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

namespace updater {

struct Options {
  std::string installer;
  int64_t appPID = 0;
  std::string appExe;
};

// What parsing the command line came to.
struct ParsedCommandLine {
  enum class Outcome { Run, Help, Invalid };
  Outcome outcome = Outcome::Run;
  Options options;    // as given (Run only)
  std::string error;  // the parser's own text (Invalid only)
};

// Parses `args` (without the program name). Flags end at the first argument
// that is not one, or after "--"; what follows is ignored. "-h" and "-help"
// ask for help.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// "Usage of <program>:" and each flag with its type and help text.
std::string usageText(const std::string& program);

// Checks the trimmed values in a fixed order, then cleans both paths:
// "--installer is required", "--app-pid must be > 0", "--app-exe is required".
Result<Options> validateOptions(const Options& given);

// A decimal, "0x", "0o", "0b" or leading-"0" octal integer with optional sign
// and "_" between digits. Errors: "parse error", "value out of range".
Result<int64_t> parseFlagInteger(const std::string& text);

}  // namespace updater
