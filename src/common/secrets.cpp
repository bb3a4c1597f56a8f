#include "common/secrets.h"

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

constexpr std::string_view kMask = "\"******\"";
constexpr std::string_view kPasswordMask = "xxxxx";

// End of the JSON string literal starting at s[pos] (a quote): index after the
// closing quote, or s.size() when unterminated.
size_t stringEnd(std::string_view s, size_t pos) {
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

bool isSecretKey(std::string_view literal) {
  auto key = nlohmann::json::parse(literal, nullptr, false);
  return key.is_string() && (key.get<std::string>() == "token" || key.get<std::string>() == "passwd");
}

// Where the authority part of an address ends inside free text.
bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' ||
         c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string maskSecrets(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      out.push_back(s[i++]);
      continue;
    }
    size_t end = stringEnd(s, i);
    std::string_view literal = s.substr(i, end - i);
    out.append(literal);
    i = end;
    size_t colon = skipSpace(s, i);
    if (colon >= s.size() || s[colon] != ':' || !isSecretKey(literal)) continue;
    size_t value = skipSpace(s, colon + 1);
    if (value >= s.size() || s[value] != '"') continue;
    out.append(s.substr(i, value - i));
    out.append(kMask);
    i = stringEnd(s, value);
  }
  return out;
}

std::string maskURLPasswords(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (size_t scheme = s.find("://"); scheme != std::string_view::npos; scheme = s.find("://", i)) {
    const size_t start = scheme + 3;
    size_t end = start;
    while (end < s.size() && !endsAuthority(s[end])) ++end;
    out.append(s.substr(i, start - i));
    const std::string_view authority = s.substr(start, end - start);
    const size_t at = authority.rfind('@');
    const size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
      out.append(authority);
    } else {
      out.append(authority.substr(0, colon + 1));
      out.append(kPasswordMask);
      out.append(authority.substr(at));
    }
    i = end;
  }
  out.append(s.substr(i));
  return out;
}

std::string redactForLog(std::string_view text) { return maskSecrets(maskURLPasswords(text)); }

}  // namespace ostrel
