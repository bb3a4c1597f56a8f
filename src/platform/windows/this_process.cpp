/*
 * Asks Windows for the running process's id and for the full path of its executable.
 */
#include "platform/this_process.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace ostrel::platform {

pid_t currentProcessId() { return static_cast<pid_t>(::GetCurrentProcessId()); }

Result<std::string> currentExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Error(windows::errorText(::GetLastError()));
    // A result that fills the buffer was cut, so the size doubles and the call repeats: 260, 520,
    // 1040, at most 33280.
    if (n < buf.size()) return windows::toUtf8(std::wstring_view(buf.data(), n));
    // Cut short: paths go up to 32,767 characters.
    if (buf.size() > 32767) return Error("executable path longer than 32767 characters");
    buf.resize(buf.size() * 2);
  }
}

}  // namespace ostrel::platform
