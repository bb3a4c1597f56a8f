/*
 * Turns the argument list into checked options in two steps. parseCommandLine walks the arguments
 * once, looks each name up in the flag table and stops at the first error, keeping the values as
 * given; validateOptions then trims, checks and cleans a copy. The table also feeds the usage
 * listing. A new flag needs both a row there and a branch in the parser, whose last branch takes
 * any flag other than installer and app-exe as the pid.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <limits>

#include "paths.h"
#include "text.h"

namespace updater {
namespace {

struct FlagDef {
  const char* name;
  const char* type;  // as shown in the usage listing
  const char* help;
};

// In the order the usage listing shows them (by name).
constexpr std::array<FlagDef, 3> kFlags{{
    {"app-exe", "string", "path to app executable"},
    {"app-pid", "int", "pid of running app"},
    {"installer", "string", "path to installer executable"},
}};

const FlagDef* findFlag(std::string_view name) {
  for (const auto& f : kFlags) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// A double-quoted string with Go-style escapes, for error texts.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
    // pass the "below 0x20" test and be escaped.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base in use, so the caller's single test against the base also rejects
  // characters that are no digit at all.
  return 99;
}

// "_" may only stand between digits, or between a base prefix and a digit.
bool underscoresOk(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 lowers an ASCII letter, so "0X" counts as "0x".
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      s.remove_prefix(2);
      prefixed = true;
    }
  }
  char prev = prefixed ? '0' : '^';  // '0' stands for "a digit or prefix", '^' for start
  // "0x_1" passes because the prefix counts as a digit; "_1" and "1__2" fail inside the loop, "1_"
  // at the final test.
  for (const char c : s) {
    if (c == '_') {
      if (prev != '0') return false;
      prev = '_';
    } else {
      prev = '0';
    }
  }
  return prev != '_';
}

}  // namespace

Result<int64_t> parseFlagInteger(const std::string& text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("parse error");
  int base = 10;
  if (s[0] == '0') {
    // A prefix needs something after it: a bare "0x" is read as octal instead, where "x" has the
    // value 33 and is a parse error.
    const char p = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : '\0';
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      // For a plain "0" nothing is left, the loop does not run and the value stays 0.
      s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further than the positive one.
  const uint64_t limit = negative ? kMax + 1 : kMax;
  uint64_t value = 0;
  bool underscores = false;
  for (const char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    const int d = digitValue(c);
    if (d >= base) return fail("parse error");
    // Tested before multiplying, so value cannot wrap. With 922337203685477580 read so far in base
    // 10, a next digit 7 gives exactly the int64_t maximum and passes, while 8 lowers the quotient
    // to 922337203685477579 and fails.
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return fail("value out of range");
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Needs the whole text, since an underscore directly after a base prefix is allowed and s has
  // lost that prefix.
  if (underscores && !underscoresOk(text)) return fail("parse error");
  // The minimum has no positive counterpart in int64_t, so it cannot be reached by negating.
  if (negative) return value == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  // Options read before the error stay in the returned copy, so outcome must be looked at first.
  auto invalid = [&out](std::string text) {
    out.outcome = ParsedCommandLine::Outcome::Invalid;
    out.error = std::move(text);
    return out;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view name = std::string_view(arg).substr(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--" ends the flags
    }
    if (name.empty() || name[0] == '-' || name[0] == '=') return invalid("bad flag syntax: " + arg);

    std::string value;
    bool hasValue = false;
    // Only the first "=" splits: "--app-exe=a=b" gives "a=b". An empty value after "=" counts as
    // given and does not take the next argument.
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      hasValue = true;
      name = name.substr(0, eq);
    }
    const FlagDef* flag = findFlag(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        out.outcome = ParsedCommandLine::Outcome::Help;
        return out;
      }
      return invalid("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return invalid("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like, even with a leading dash, and the loop
      // then skips it.
      value = args[++i];
    }
    if (name == "installer") {
      out.options.installer = value;
    } else if (name == "app-exe") {
      out.options.appExe = value;
    } else {
      auto pid = parseFlagInteger(value);
      if (!pid) return invalid("invalid value " + quoted(value) + " for flag -" + std::string(name) + ": " + pid.error().message);
      out.options.appPID = *pid;
    }
  }
  return out;
}

std::string usageText(const std::string& program) {
  std::string out = "Usage of " + program + ":\n";
  for (const auto& f : kFlags) {
    out += "  -";
    out += f.name;
    out += ' ';
    out += f.type;
    out += "\n    \t";
    out += f.help;
    out += '\n';
  }
  return out;
}

Result<Options> validateOptions(const Options& given) {
  Options o;
  o.installer = std::string(trimSpace(given.installer));
  o.appPID = given.appPID;
  o.appExe = std::string(trimSpace(given.appExe));
  // The checks come before cleaning because cleanPath turns an empty text into ".", which would no
  // longer look missing.
  if (o.installer.empty()) return fail("--installer is required");
  if (o.appPID <= 0) return fail("--app-pid must be > 0");
  if (o.appExe.empty()) return fail("--app-exe is required");
  o.installer = cleanPath(o.installer);
  o.appExe = cleanPath(o.appExe);
  return o;
}

}  // namespace updater
