/*
 * Builds two kinds of text: a quoted, readable form of a command line, and PowerShell scripts that
 * print a browser's process id. Quoting goes through the input byte by byte, keeps valid UTF-8 and
 * escapes control characters and broken bytes, so the result stays on one line. The scripts place
 * their values in single-quoted strings after doubling the quotes inside them.
 */
#include "service/programproxy/command_text.h"

#include <fmt/format.h>

namespace ostrel::service::programproxy {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  uint32_t cp = 0;
  // The first byte gives the length and the top bits of the code point; bytes that cannot start a
  // sequence give 0.
  if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // A longer form than needed is invalid, such as E0 80 80 for 0. Two-byte forms need no test,
  // since starting at C2 already puts them at 0x80 or above.
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void quoteInto(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      // These continue statements belong to the for loop, so an escaped character skips the code
      // after the switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t n = utf8Length(s, i); n == 0) {
      // Only this one byte is consumed; decoding starts afresh at the next.
      out += fmt::format("\\x{:02x}", c);
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      // U+0080..U+009F are control characters too.
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(s[i + 1]));
      ++i;
    } else {
      out.append(s.substr(i, n));
      // The loop's own ++i steps over the last byte of the sequence.
      i += n - 1;
    }
  }
  out += '"';
}

// In a single-quoted PowerShell string a doubled quote stands for one: "it's" becomes "it''s".
std::string doubleSingleQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace

std::string formatCommand(std::string_view exePath, const std::vector<std::string>& args) {
  std::string out;
  quoteInto(out, exePath);
  for (const auto& a : args) {
    out += ' ';
    quoteInto(out, a);
  }
  return out;
}

std::string browserPIDQueryScript(std::string_view processName, std::string_view userDataDir) {
  // The doubled braces come out as single ones; only the two '{}' are filled. Nothing is printed
  // when no process matches.
  return fmt::format(
      "$n='{}';$d='{}';$x=Get-CimInstance Win32_Process -Filter \"Name='$n'\" | Where-Object {{ "
      "$_.CommandLine -and $_.CommandLine -like \"*--user-data-dir=*\" -and $_.CommandLine -like \"*$d*\" }} | "
      "Select-Object -First 1 -ExpandProperty ProcessId;if ($x) {{ Write-Output $x }}",
      doubleSingleQuotes(processName), doubleSingleQuotes(userDataDir));
}

std::string firefoxPIDQueryScript(std::string_view profileDir) {
  // The executable name is fixed here, so the profile folder alone tells one instance from
  // another.
  return fmt::format(
      "$p='{}';$x=Get-CimInstance Win32_Process -Filter \"Name='firefox.exe'\" | Where-Object {{ "
      "$_.CommandLine -and $_.CommandLine -like \"*-profile*\" -and $_.CommandLine -like \"*$p*\" }} | "
      "Select-Object -First 1 -ExpandProperty ProcessId;if ($x) {{ Write-Output $x }}",
      doubleSingleQuotes(profileDir));
}

}  // namespace ostrel::service::programproxy
