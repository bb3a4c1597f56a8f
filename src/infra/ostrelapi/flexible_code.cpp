/*
 * Reads a business code by trying the narrowest form first: blank or null, then an integer, then a
 * decimal number to be rounded. A quoted value is unquoted and trimmed, then joins the same number
 * parsing.
 */
#include "infra/ostrelapi/flexible_code.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <string>

#include "common/strings.h"

namespace ostrel::infra::ostrelapi {
namespace {

std::optional<double> parseFloat(std::string_view s) {
  // std::from_chars does not accept a leading plus, so it is dropped; "+-5" keeps its plus and
  // stays invalid.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<int64_t> flexibleCode(std::string_view raw) {
  std::string_view text = trimView(raw);
  if (text.empty() || text == "null") return int64_t{0};
  std::string inner;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    auto str = nlohmann::json::parse(text, nullptr, false);
    if (str.is_discarded() || !str.is_string()) return errorf("invalid string literal {}", text);
    inner = trim(str.get<std::string>());
    if (inner.empty()) return int64_t{0};
    text = inner;
  }
  auto asInt = parseInt(text);
  if (asInt) return static_cast<int64_t>(*asInt);
  // "200.0" and "2e2" both become 200. "1e19" exceeds the bound, which lies just under 2^63 to
  // keep the cast defined, and fails.
  auto asFloat = parseFloat(text);
  // Only finite values that fit a 64-bit integer are codes.
  if (asFloat && std::isfinite(*asFloat) && std::fabs(std::round(*asFloat)) < 9.2e18)
    return static_cast<int64_t>(std::round(*asFloat));
  return asInt.error();
}

}  // namespace ostrel::infra::ostrelapi
