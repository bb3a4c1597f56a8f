#pragma once
// Lexical path handling: no file system access, so both styles can be checked
// on any platform.
#include <string>
#include <string_view>

namespace updater {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The shortest equivalent path: one separator between elements (the style's
// own; Windows accepts both "/" and "\"), no "." elements, each ".." removed
// together with the element before it, ".." right after the root dropped. An
// empty result is ".". A Windows volume ("C:", "\\host\share") is kept.
std::string cleanPath(std::string_view path, PathStyle style = kNativePathStyle);

// Everything but the last element, cleaned ("." when there is no directory).
std::string parentDir(std::string_view path, PathStyle style = kNativePathStyle);

// `dir` and `name` joined by a separator, cleaned.
std::string joinPath(std::string_view dir, std::string_view name, PathStyle style = kNativePathStyle);

}  // namespace updater
