// A browser stand-in for the Windows end-to-end run, built as chrome.exe:
// each process appends "PID<TAB>ARG<TAB>ARG..." to the file named by
// OSTREL_BROWSER_STAND_IN_LOG; the first starts one helper of itself, as a
// browser starts its own processes, and both stay until they are killed.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void record(int argc, wchar_t** argv) {
  const wchar_t* log = _wgetenv(L"OSTREL_BROWSER_STAND_IN_LOG");
  if (log == nullptr) return;
  std::string line = std::to_string(::GetCurrentProcessId());
  for (int i = 1; i < argc; ++i) line += "\t" + utf8(argv[i]);
  line += "\n";
  HANDLE f = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool helper = argc > 1 && std::wcscmp(argv[argc - 1], L"--type=helper") == 0;
  if (!helper) {
    std::wstring cmd = std::wstring(::GetCommandLineW()) + L" --type=helper";
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  record(argc, argv);
  ::Sleep(INFINITE);
  return 0;
}
