#pragma once
// Content type of an embedded file, chosen by its extension.
#include <string_view>

namespace ostrel::shell::assets {

namespace detail {
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool extensionIs(std::string_view ext, std::string_view want) {
  if (ext.size() != want.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (asciiLower(ext[i]) != want[i]) return false;
  }
  return true;
}
}  // namespace detail

// The extension is what follows the last "." of the last segment, in any
// case; a file without one is application/octet-stream. constexpr so that the
// generated table is constant data.
constexpr std::string_view contentTypeFor(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = name.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  constexpr Entry kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const Entry& e : kTypes) {
    if (detail::extensionIs(ext, e.ext)) return e.type;
  }
  return "application/octet-stream";
}

}  // namespace ostrel::shell::assets
