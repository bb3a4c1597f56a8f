#pragma once
// Text conversions and system error texts for the Windows calls.
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>

#include "../error.h"

namespace updater::win {

// UTF-8 to a wide string; a text with an embedded NUL fails.
Result<std::wstring> wide(std::string_view text);

// A wide string back to UTF-8.
std::string narrow(std::wstring_view text);

// The system's message for an error code, without the trailing line break.
std::string errorText(DWORD code);

}  // namespace updater::win
#endif
