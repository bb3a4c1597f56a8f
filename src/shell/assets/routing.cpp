#include "shell/assets/routing.h"

#include <algorithm>

namespace ostrel::shell::assets {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

const Asset* findIn(std::span<const Asset> table, std::string_view path) {
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> cleanUrlPath(std::string_view urlPath) {
  if (urlPath.empty() || urlPath.front() != '/') return std::nullopt;
  // Decoding first, so "%2e%2e" and "%2f" are judged as the characters they
  // stand for; a "%" that survives is a second layer of encoding, which no
  // file of ours needs.
  const std::optional<std::string> decoded = percentDecode(urlPath);
  if (!decoded) return std::nullopt;
  if (decoded->find_first_of(std::string_view("\\%\0", 3)) != std::string::npos) return std::nullopt;

  std::string out;
  std::string_view rest(*decoded);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

const Asset* resolveIn(std::span<const Asset> table, std::string_view urlPath) {
  const std::optional<std::string> path = cleanUrlPath(urlPath);
  if (!path) return nullptr;
  if (!path->empty()) {
    if (const Asset* a = findIn(table, *path)) return a;
  }
  // A last segment with an extension names a file, which is missing: 404.
  // Anything else is a route of the page, which index.html handles.
  const std::size_t slash = path->rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(*path)
                                                           : std::string_view(*path).substr(slash + 1);
  if (last.find('.') != std::string_view::npos) return nullptr;
  return findIn(table, "index.html");
}

}  // namespace ostrel::shell::assets
