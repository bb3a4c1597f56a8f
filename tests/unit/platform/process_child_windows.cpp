// A program for the process tests: stays alive until killed; with
// "spawn MARK" it first starts another copy of itself marked MARK.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[2]) == L"spawn") {
    std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" " + argv[3];
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
      return 2;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::Sleep(INFINITE);
  return 0;
}
