#pragma once
// UTF-8 inside the program, UTF-16 at every Windows call.
#include <string>
#include <string_view>

namespace ostrel::platform::windows {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
// The text of a Windows error code (GetLastError, WSAGetLastError), in UTF-8.
std::string errorText(unsigned long code);

}  // namespace ostrel::platform::windows
