// Stands in for the updater in the hand-off tests: writes how it was started
// (arguments, folder, environment, standard handles, console, a handle of its
// starter it should not have) to the file UPDATE_TEST_RECORD names, then ends.
#include <windows.h>

#include <string>

#include "platform/windows/wide.h"

namespace {

using ostrel::platform::windows::toUtf8;

std::wstring variable(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
  return n == 0 || n >= 32768 ? std::wstring() : std::wstring(buf, n);
}

// "nul" for the NUL device: a character device that is no console.
std::string standardHandle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) return "console";
  switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR: return "nul";
    case FILE_TYPE_DISK: return "file";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

// Whether the handle value the starter passed names its marker file here.
std::string leaked(const std::wstring& value) {
  if (value.empty()) return "unset";
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::stoll(value)));
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetFinalPathNameByHandleW(h, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= MAX_PATH * 4) return "no";
  return std::wstring_view(path, n).find(L"leak-marker") != std::wstring_view::npos ? "yes" : "no";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string record;
  for (int i = 1; i < argc; ++i) record += "arg=" + toUtf8(argv[i]) + "\n";
  wchar_t cwd[MAX_PATH * 4];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  record += "cwd=" + toUtf8(std::wstring_view(cwd, n)) + "\n";
  // Every entry named UPDATE_TEST_* in any case, as the block holds them.
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != L'\0'; e += wcslen(e) + 1) {
      if (::CompareStringOrdinal(e, 12, L"UPDATE_TEST_", 12, TRUE) == CSTR_EQUAL) record += "env=" + toUtf8(e) + "\n";
    }
    ::FreeEnvironmentStringsW(env);
  }
  record += "stdin=" + standardHandle(STD_INPUT_HANDLE) + "\n";
  record += "stdout=" + standardHandle(STD_OUTPUT_HANDLE) + "\n";
  record += "stderr=" + standardHandle(STD_ERROR_HANDLE) + "\n";
  DWORD ids[4];
  record += std::string("console=") + (::GetConsoleProcessList(ids, 4) != 0 ? "yes" : "no") + "\n";
  record += "leak=" + leaked(variable(L"UPDATE_TEST_LEAK_HANDLE")) + "\n";

  // Written aside and moved into place, so the test never reads half a record.
  const std::wstring target = variable(L"UPDATE_TEST_RECORD");
  if (target.empty()) return 2;
  const std::wstring part = target + L".part";
  HANDLE f = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool ok = ::WriteFile(f, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  ::CloseHandle(f);
  if (!ok || !::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
