#pragma once
// Lookup and history routing over any sorted table of files; assets.cpp
// applies them to the embedded table, tests to small tables of their own.
#include <span>
#include <string>
#include <string_view>
#include <optional>

#include "shell/assets/assets.h"

namespace ostrel::shell::assets {

// `table` sorted by path.
const Asset* findIn(std::span<const Asset> table, std::string_view path);

// The relative file path that `urlPath` names, percent-decoded and with empty
// segments dropped; nullopt when it does not start with "/", holds a "." or
// ".." segment, a backslash, a NUL, a "%" left after decoding or a malformed
// escape. "/" gives "".
std::optional<std::string> cleanUrlPath(std::string_view urlPath);

// See shell::assets::resolve.
const Asset* resolveIn(std::span<const Asset> table, std::string_view urlPath);

}  // namespace ostrel::shell::assets
