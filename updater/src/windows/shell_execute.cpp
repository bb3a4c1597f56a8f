/*
 * Turns UTF-8 arguments into wide strings, hands them to ShellExecuteExW and, when asked, waits
 * for the started process. The first text that cannot be converted ends the call before anything
 * starts. A process handle received from the shell is closed on each way out.
 */
#ifdef _WIN32
#include "shell_execute.h"

#include <shellapi.h>

#include "win_text.h"

namespace updater::win {
namespace {

#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW has its 64-bit layout");
#endif

// The last error's text, or `fallback` when the system left none.
Error lastError(const char* fallback) {
  // Read first, since building the text makes further system calls that can replace the value.
  const DWORD code = ::GetLastError();
  return Error{code != 0 ? errorText(code) : std::string(fallback)};
}

// An empty text is passed as a null pointer.
const wchar_t* orNull(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

Result<int> shellExecute(const std::string& file, const std::string& parameters, const std::string& dir,
                         const std::string& verb, int show, bool wait) {
  auto wFile = wide(file);
  if (!wFile) return std::unexpected(wFile.error());
  auto wParameters = wide(parameters);
  if (!wParameters) return std::unexpected(wParameters.error());
  auto wDir = wide(dir);
  if (!wDir) return std::unexpected(wDir.error());
  auto wVerb = wide(verb);
  if (!wVerb) return std::unexpected(wVerb.error());

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag the shell returns no process handle, so there would be nothing to wait on.
  info.fMask = wait ? SEE_MASK_NOCLOSEPROCESS : 0;
  info.lpVerb = orNull(*wVerb);
  info.lpFile = orNull(*wFile);
  info.lpParameters = orNull(*wParameters);
  info.lpDirectory = orNull(*wDir);
  info.nShow = show;
  if (!::ShellExecuteExW(&info)) return std::unexpected(lastError("ShellExecuteExW failed"));
  if (!wait || info.hProcess == nullptr) {
    if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    return 0;
  }

  // Closes the handle only after the return value is built, so lastError still reads the failed
  // call's code.
  struct HandleCloser {
    HANDLE h;
    ~HandleCloser() { ::CloseHandle(h); }
  } closer{info.hProcess};
  if (::WaitForSingleObject(info.hProcess, INFINITE) == WAIT_FAILED) {
    return std::unexpected(lastError("WaitForSingleObject failed"));
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(info.hProcess, &code)) return std::unexpected(lastError("GetExitCodeProcess failed"));
  // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

}  // namespace updater::win
#endif
