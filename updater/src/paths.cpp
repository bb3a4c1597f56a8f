/*
 * Works on path text alone. cleanPath sets the Windows volume aside, reduces the rest to a list of
 * elements and joins them again with the style's separator. parentDir and joinPath only cut or
 * join and then pass through cleanPath, so all three give the same normal form.
 */
#include "paths.h"

#include <vector>

namespace updater {
namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// Length of a leading volume: "C:" or "\\host\share"; always 0 on POSIX.
size_t volumeLength(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return 0;
  if (path.size() >= 2 && path[1] == ':') {
    const char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
  }
  if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
      !isSeparator(path[2], style) && path[2] != '.') {
    // \\host\share: the host runs to the next separator, the share to the one after.
    size_t n = 3;
    while (n < path.size() && !isSeparator(path[n], style)) ++n;
    // A share name has to follow the host: "\\host" and "\\host\" have no volume, while
    // "\\host\share\x" gives 12, the length of "\\host\share".
    if (n + 1 < path.size() && !isSeparator(path[n + 1], style)) {
      ++n;
      while (n < path.size() && !isSeparator(path[n], style)) ++n;
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  const char sep = separatorOf(style);
  const size_t volLen = volumeLength(path, style);
  std::string volume(path.substr(0, volLen));
  if (style == PathStyle::Windows) {
    for (char& c : volume) {
      if (c == '/') c = '\\';
    }
  }
  const std::string_view rest = path.substr(volLen);
  if (rest.empty()) {
    // A bare UNC share is a root of its own; a bare drive means its current
    // directory.
    if (volLen > 2) return volume;
    return volume + ".";
  }
  const bool rooted = isSeparator(rest[0], style);

  std::vector<std::string_view> elems;
  size_t dotdotFloor = 0;  // leading ".." of a relative path cannot be undone
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i], style)) ++i;
    size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j], style)) ++j;
    const std::string_view elem = rest.substr(i, j - i);
    i = j;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // Relative "a/../../b" becomes "../b": the first ".." removes "a", the second finds nothing
      // to remove and is kept, raising the floor so that a later ".." cannot remove it. In a
      // rooted path such a ".." is dropped.
      if (elems.size() > dotdotFloor) {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(elem);
        dotdotFloor = elems.size();
      }
      continue;
    }
    elems.push_back(elem);
  }

  std::string out = volume;
  if (rooted) out += sep;
  for (size_t k = 0; k < elems.size(); ++k) {
    if (k > 0) out += sep;
    out += elems[k];
  }
  if (out.empty()) return ".";
  // Reached for a drive whose elements cancel out, as in "C:a\..", which becomes "C:.".
  if (out == volume) out += '.';
  return out;
}

// A trailing separator means an empty last element: "/a/b/" gives "/a/b", but "/a/b" gives "/a".
// Clean the path first when its last name should go.
std::string parentDir(std::string_view path, PathStyle style) {
  const size_t volLen = volumeLength(path, style);
  size_t cut = path.size();
  while (cut > volLen && !isSeparator(path[cut - 1], style)) --cut;
  const std::string volume(path.substr(0, volLen));
  std::string dir = cleanPath(path.substr(volLen, cut - volLen), style);
  // Appending "." to a bare share would change the share's name, so the volume is returned alone.
  if (dir == "." && volLen > 2) return cleanPath(volume, style);
  if (volLen == 0) return dir;
  return cleanPath(volume + dir, style);
}

std::string joinPath(std::string_view dir, std::string_view name, PathStyle style) {
  // Adding a separator to an empty directory would turn a relative name into a rooted path.
  if (dir.empty()) return cleanPath(name, style);
  std::string joined(dir);
  joined += separatorOf(style);
  joined += name;
  return cleanPath(joined, style);
}

}  // namespace updater
