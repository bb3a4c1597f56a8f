// CreateProcessW with the arguments quoted into one command line, the
// environment and every path in UTF-16, and only the child's own standard
// handles inherited (an explicit handle list).
#include <windows.h>

#include "platform/windows/launch_handles.h"
#include "platform/windows/wide.h"
#include "platform/windows_command_line.h"
#include "support/child_process.h"
#include "support/child_process_os.h"

namespace ostrel::testing {

namespace {

using platform::windows::toWide;

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

}  // namespace

namespace os {

size_t readSome(std::intptr_t pipe, char* buf, size_t n) {
  DWORD got = 0;
  // Fails with ERROR_BROKEN_PIPE once every writer has closed it.
  if (!::ReadFile(h(pipe), buf, static_cast<DWORD>(n), &got, nullptr)) return 0;
  return got;
}

}  // namespace os

// `out` is an inheritable handle, or -1 for nowhere.
void ChildProcess::start(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, std::intptr_t out) {
  platform::windows::QuietStart handles;
  if (!handles.prepare(out != -1 ? h(out) : nullptr)) return;
  std::wstring commandLine =
      toWide(platform::windowsCommandLine(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end())));
  std::wstring environment = platform::windows::environmentBlock(extraEnv);
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       environment.data(), nullptr, &handles.info().StartupInfo, &pi)) {
    ::CloseHandle(pi.hThread);
    process_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  }
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv,
                           const std::string& logFile) {
  if (logFile.empty()) {
    start(std::move(argv), extraEnv, -1);
    return;
  }
  SECURITY_ATTRIBUTES sa = inheritable();
  HANDLE file = ::CreateFileW(toWide(logFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  start(std::move(argv), extraEnv, reinterpret_cast<std::intptr_t>(file));
  ::CloseHandle(file);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, PipedOutput, std::vector<std::string> extraEnv) {
  SECURITY_ATTRIBUTES sa = inheritable();
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &sa, 0)) return;
  // Only the child's end is inherited: ours must not keep the pipe open.
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  start(std::move(argv), extraEnv, reinterpret_cast<std::intptr_t>(write));
  ::CloseHandle(write);
  output_ = reinterpret_cast<std::intptr_t>(read);
}

ChildProcess::~ChildProcess() {
  if (started() && !reaped_) {
    kill();
    wait();
  }
  if (started()) ::CloseHandle(h(process_));
  if (output_ != -1) ::CloseHandle(h(output_));
}

bool ChildProcess::started() const { return process_ != -1; }

int ChildProcess::wait() {
  if (started() && !reaped_) {
    ::WaitForSingleObject(h(process_), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(h(process_), &code);
    reaped_ = true;
    status_ = static_cast<int>(code);
  }
  return status_;
}

// 137 is what a Linux child killed by SIGKILL reports.
void ChildProcess::kill() {
  if (started() && !reaped_) ::TerminateProcess(h(process_), 137);
}

}  // namespace ostrel::testing
