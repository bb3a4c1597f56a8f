/*
 * Joins escaped key=value pairs with "&" in the map's order; the key "a b" with the value "x/y"
 * becomes "a+b=x%2Fy".
 */
#include "infra/ostrelapi/form_query.h"

#include <cctype>

namespace ostrel::infra::ostrelapi {
namespace {

void escapeInto(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, because std::isalnum is undefined for negative values other than EOF and c >> 4 must
  // stay within 0 to 15.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace

std::string encodeQuery(const QueryParams& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out.push_back('&');
    escapeInto(out, k);
    out.push_back('=');
    escapeInto(out, v);
  }
  return out;
}

}  // namespace ostrel::infra::ostrelapi
