#include "platform/detached_process.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>

#include "platform/windows/launch_handles.h"
#include "platform/windows/wide.h"
#include "platform/windows_command_line.h"

namespace ostrel::platform {
namespace {

using windows::lastError;

// "NAME=value"; the entries that hold a drive's current directory start with
// "=" ("=C:=C:\dir").
std::wstring_view nameOf(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

int compareNames(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

// This process's environment with `extra` set over it, as the block
// CreateProcessW takes: sorted by name without regard to case, each entry
// ended by a NUL and the whole by another.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  for (const auto& x : extra) entries.push_back(windows::toWide(x));
  const size_t given = entries.size();
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring_view entry(e);
      const bool replaced = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(given),
                                        [&](const std::wstring& x) { return compareNames(nameOf(x), nameOf(entry)) == CSTR_EQUAL; });
      if (!replaced) entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(env);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compareNames(nameOf(a), nameOf(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace

Status startDetached(const DetachedProgram& program) {
  windows::QuietStart start;
  OSTREL_CHECK(start.prepare());

  const std::wstring exe = windows::toWide(program.exe);
  const std::wstring workDir = windows::toWide(program.workDir);
  std::wstring commandLine = windows::toWide(windowsCommandLine(program.exe, program.args));
  std::wstring environment = environmentBlock(program.environment);
  // No console, neither a new one nor ours, and out of our console's Ctrl-C.
  const DWORD flags =
      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                        workDir.empty() ? nullptr : workDir.c_str(), &start.info().StartupInfo, &pi)) {
    return lastError();
  }
  // Never waited for: nothing of it is kept.
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return ok();
}

std::string executableFileName(std::string_view base) { return std::string(base) + ".exe"; }

}  // namespace ostrel::platform
