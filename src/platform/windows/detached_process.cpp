#include "platform/detached_process.h"

#include <windows.h>

#include "platform/windows/launch_handles.h"
#include "platform/windows/wide.h"
#include "platform/windows_command_line.h"

namespace ostrel::platform {

Status startDetached(const DetachedProgram& program) {
  windows::QuietStart start;
  OSTREL_CHECK(start.prepare());

  const std::wstring exe = windows::toWide(program.exe);
  const std::wstring workDir = windows::toWide(program.workDir);
  std::wstring commandLine = windows::toWide(windowsCommandLine(program.exe, program.args));
  std::wstring environment = windows::environmentBlock(program.environment);
  // No console, neither a new one nor ours, and out of our console's Ctrl-C.
  const DWORD flags =
      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                        workDir.empty() ? nullptr : workDir.c_str(), &start.info().StartupInfo, &pi)) {
    return windows::lastError();
  }
  // Never waited for: nothing of it is kept.
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return ok();
}

std::string executableFileName(std::string_view base) { return std::string(base) + ".exe"; }

}  // namespace ostrel::platform
