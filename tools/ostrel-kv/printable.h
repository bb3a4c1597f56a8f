#pragma once
// Rendering keys and values for people: text when it is UTF-8, else hex.
#include <string>
#include <string_view>

namespace ostrel::kvtool {

bool isUtf8(std::string_view bytes);

// "text" in double quotes with \" \\ and control characters escaped, or
// 0x followed by the bytes in hex when they are not UTF-8.
std::string printable(std::string_view bytes);

}  // namespace ostrel::kvtool
