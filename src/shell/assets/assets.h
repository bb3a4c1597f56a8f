#pragma once
// The user interface's built files (frontend/dist), embedded in the program
// and served to the window and to browser mode alike.
#include <span>
#include <string_view>

namespace ostrel::shell::assets {

struct Asset {
  std::string_view path;         // relative to the web root, no leading "/": "index.html", "assets/app-1a2b.js"
  std::string_view contentType;  // "text/html; charset=utf-8", ...
  std::string_view body;
};

// Every embedded file, sorted by path.
std::span<const Asset> all();

// The file at `path` (relative, no leading "/"), or null.
const Asset* find(std::string_view path);

// What a request for the URL path `urlPath` ("/", "/ip-pool", "/assets/x.js",
// query and fragment already removed, percent escapes not yet decoded) is
// answered with: the file itself; "index.html" for "/" and for unknown paths
// whose last segment has no extension (history routing); null for a missing
// file with an extension (404) and for paths that try to leave the web root
// or hide something in their encoding ("." or ".." segments, also encoded,
// backslashes, NUL, double encoding, malformed escapes). Content types come
// from contentTypeFor (content_type.h).
const Asset* resolve(std::string_view urlPath);

}  // namespace ostrel::shell::assets
