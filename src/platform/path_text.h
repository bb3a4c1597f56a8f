#pragma once
// File names as the program holds them (UTF-8) and as std::filesystem holds
// them. On Windows a path made from a plain std::string is read in the ANSI
// code page, which mangles every name beyond ASCII; these go through UTF-8 on
// every system.
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel::platform {

inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ostrel::platform
