// CreateProcessW with the arguments quoted into one command line, the
// environment and every path in UTF-16, and only the child's own standard
// handles inherited (an explicit handle list).
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "platform/windows/wide.h"
#include "platform/windows_command_line.h"
#include "support/child_process.h"
#include "support/child_process_os.h"

namespace ostrel::testing {

namespace {

using platform::windows::toWide;

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The name of a "NAME=value" entry; the entries of the drives' current
// directories ("=C:=C:\...") start with their "=".
std::wstring_view nameOf(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

int compareNames(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

// The test's own environment with the extra entries replacing those of the
// same name (names are not case-sensitive), sorted by name as CreateProcessW
// wants it.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> vars;
  wchar_t* own = ::GetEnvironmentStringsW();
  for (const wchar_t* p = own; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1) vars.emplace_back(p);
  ::FreeEnvironmentStringsW(own);
  for (const auto& x : extra) {
    std::wstring entry = toWide(x);
    std::erase_if(vars, [&](const std::wstring& v) { return compareNames(nameOf(v), nameOf(entry)) == CSTR_EQUAL; });
    vars.push_back(std::move(entry));
  }
  std::stable_sort(vars.begin(), vars.end(), [](const std::wstring& a, const std::wstring& b) {
    return compareNames(nameOf(a), nameOf(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& v : vars) {
    block += v;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES sa = inheritable();
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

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
  HANDLE input = openNul(GENERIC_READ);
  HANDLE output = out != -1 ? h(out) : openNul(GENERIC_WRITE);
  std::vector<HANDLE> inherited{input, output};

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input;
  si.StartupInfo.hStdOutput = output;
  si.StartupInfo.hStdError = output;
  if (::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    si.lpAttributeList = list;
    std::wstring commandLine =
        toWide(platform::windowsCommandLine(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end())));
    std::wstring environment = environmentBlock(extraEnv);
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                         EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                         environment.data(), nullptr, &si.StartupInfo, &pi)) {
      ::CloseHandle(pi.hThread);
      process_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
    }
    ::DeleteProcThreadAttributeList(list);
  }
  ::CloseHandle(input);
  if (out == -1) ::CloseHandle(output);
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
