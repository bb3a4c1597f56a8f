#pragma once
// The process-wide logger: one line per call on standard error, prefixed with
// the local date and time as "YYYY/MM/DD HH:MM:SS ". Thread-safe; a line is
// written with one call so lines never interleave.
//
// Never pass a password or a token: callers mask secrets before logging.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace ostrel::log {

void line(std::string_view message);

template <typename... Args>
void printf(fmt::format_string<Args...> format, Args&&... args) {
  line(fmt::format(format, std::forward<Args>(args)...));
}

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string timestampPrefix();

// Tests capture lines here instead of standard error; pass nullptr to restore.
using Sink = std::function<void(std::string_view message)>;
void setSink(Sink sink);

}  // namespace ostrel::log
