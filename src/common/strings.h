#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace ostrel {

// Removes Unicode white space (the White_Space property: \t to \r, space,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000) at both ends of UTF-8 text. Only whole characters are removed, so a
// multi-byte character is never cut.
std::string_view trimView(std::string_view s);
inline std::string trim(std::string_view s) { return std::string(trimView(s)); }

// ASCII lower case.
std::string lower(std::string_view s);

bool hasPrefix(std::string_view s, std::string_view prefix);

// "host:port", or "[host]:port" when the host contains a colon.
std::string joinHostPort(std::string_view host, std::string_view port);

// Splits "host:port", "[host]:port" at the last colon. Fails on a missing port,
// a stray bracket or too many colons outside brackets. The port is not checked.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view hostport);

// Outside text made safe for one log line: control characters (C0, DEL and
// the C1 range) are written as \n, \r, \t, \xNN or \u00NN and bytes that are
// not UTF-8 as \xNN, so a client cannot end a line early, forge the next one
// or send escape sequences to a terminal. Everything else is left as it is.
std::string escapeControlForLog(std::string_view s);

// Strict decimal parsing of a whole text (an optional leading "+" or "-" allowed
// for signed values); fails on anything else or on overflow.
Result<long long> parseInt(std::string_view s);

// Base64 of RFC 4648: the standard alphabet with "=" padding, or the URL-safe
// one ("-" and "_") without padding.
enum class Base64 { standard, urlNoPadding };
std::string base64Encode(std::string_view bytes, Base64 form = Base64::standard);

}  // namespace ostrel
