#pragma once
// Small text helpers of the updater.
#include <string>
#include <string_view>

namespace updater {

// Without leading and trailing white space.
std::string_view trimSpace(std::string_view s);

// The text with every control byte (below 0x20, and 0x7f) written as \n, \r,
// \t or \xNN; other bytes unchanged. For outside text in a log line, which
// could otherwise start lines of its own or drive a terminal.
std::string escapeControlForLog(std::string_view s);

// A system error text in the lower-case form used in error messages
// ("text file busy").
std::string errnoText(int err);

// "<op> <path>: <system error text>", the form of failed file operations.
std::string pathError(std::string_view op, std::string_view path, int err);

}  // namespace updater
