/*
 * Converts between UTF-8 and the UTF-16 text of Windows calls, and builds UTF-8 error messages
 * from system codes by way of narrow.
 */
#ifdef _WIN32
#include "win_text.h"

#include "../text.h"
#include "../utf16.h"

namespace updater::win {

Result<std::wstring> wide(std::string_view text) {
  auto u16 = utf16FromUtf8(text);
  if (!u16) return std::unexpected(u16.error());
  // Copies unit by unit: wchar_t has 16 bits on Windows, so surrogate pairs stay intact.
  return std::wstring(u16->begin(), u16->end());
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  // This first call only measures; n counts bytes without a terminator, because the input length
  // is explicit.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

std::string errorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || buf == nullptr) return "winapi error #" + std::to_string(code);
  // Copied out before the system's buffer is freed.
  std::string text = narrow(std::wstring_view(buf, n));
  ::LocalFree(buf);
  return std::string(trimSpace(text));
}

}  // namespace updater::win
#endif
