// The updater's system services on Windows: `tasklist` for process existence,
// CreateProcessW for hidden and detached starts, the shell's "runas" when
// Windows demands elevation (error 740).
#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <string_view>

#include "../installer_args.h"
#include "../output_tail.h"
#include "../paths.h"
#include "../system.h"
#include "../tasklist.h"
#include "shell_execute.h"
#include "win_text.h"

namespace updater {
namespace {

constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// "<op> <path>: <system text>", the last error marked when it asks for
// elevation.
Error startError(const std::string& file, DWORD code) {
  return Error{"fork/exec " + file + ": " + win::errorText(code), code == kElevationRequired};
}

constexpr DWORD kPipeBytes = 64 << 10;

struct Drained {
  bool open = true;  // false once every writer has closed the pipe
  size_t bytes = 0;
};

// Reads what the pipe holds now, up to `limit` bytes, without blocking.
Drained readAvailable(HANDLE pipe, OutputTail& tail, size_t limit) {
  Drained d;
  char buf[4096];
  while (d.bytes < limit) {
    DWORD avail = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) {
      d.open = false;
      break;
    }
    if (avail == 0) break;
    const DWORD want = static_cast<DWORD>(std::min<size_t>({sizeof buf, avail, limit - d.bytes}));
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, want, &n, nullptr) || n == 0) {
      d.open = false;
      break;
    }
    tail.append(std::string_view(buf, n));
    d.bytes += n;
  }
  return d;
}

// Collects the output until the process itself ends: a child it left in the
// background may hold the pipe open much longer. Anonymous pipes cannot be
// read with a time limit, so the pipe is looked into between short waits on
// the process. What the process wrote last is read after it has ended.
void collectUntilExit(HANDLE pipe, HANDLE process, OutputTail& tail) {
  constexpr size_t kRoundBytes = 1 << 20;  // then look at the process again
  constexpr DWORD kIdlePollMs = 50;
  bool open = true;
  for (;;) {
    DWORD wait = INFINITE;
    if (open) {
      const Drained d = readAvailable(pipe, tail, kRoundBytes);
      open = d.open;
      if (open) wait = d.bytes > 0 ? 0 : kIdlePollMs;
    }
    if (::WaitForSingleObject(process, wait) != WAIT_TIMEOUT) break;
  }
  // No more than a full pipe: a child still writing must not keep us here.
  if (open) (void)readAvailable(pipe, tail, 4 * kPipeBytes);
}

// Runs `application` (null: found through the search path from the command
// line) without a window, waits for it and captures its output.
Result<Finished> runCaptured(const std::wstring* application, const std::string& displayName,
                             const std::vector<std::string>& argv, const std::string& dir) {
  auto cmdLine = win::wide(windowsCommandLine(argv));
  if (!cmdLine) return std::unexpected(cmdLine.error());
  auto wDir = win::wide(dir);
  if (!wDir) return std::unexpected(wDir.error());

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, kPipeBytes)) {
    return std::unexpected(Error{"pipe: " + win::errorText(::GetLastError())});
  }
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nul.get();
  si.hStdOutput = writeEnd.get();
  si.hStdError = writeEnd.get();
  PROCESS_INFORMATION pi{};
  std::wstring mutableCmd = *cmdLine;  // CreateProcessW may write into it
  if (!::CreateProcessW(application != nullptr ? application->c_str() : nullptr, mutableCmd.data(), nullptr, nullptr,
                        TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        wDir->empty() ? nullptr : wDir->c_str(), &si, &pi)) {
    return std::unexpected(startError(displayName, ::GetLastError()));
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // Only the child (and whatever it starts) holds the write end now.
  writeEnd.reset();

  OutputTail tail(kOutputKept);
  collectUntilExit(readEnd.get(), process.get(), tail);
  ::WaitForSingleObject(process.get(), INFINITE);
  Finished done;
  done.output = tail.take();
  DWORD code = 0;
  done.exitCode = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
  return done;
}

class FileAppend final : public AppendFile {
 public:
  explicit FileAppend(HANDLE h) : h_(h) {}
  Status write(std::string_view text) override {
    while (!text.empty()) {
      DWORD n = 0;
      if (!::WriteFile(h_.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
        return fail("write: " + win::errorText(::GetLastError()));
      }
      text.remove_prefix(n);
    }
    return {};
  }

 private:
  Handle h_;
};

class WindowsSystem final : public System {
 public:
  // `tasklist` that cannot run or fails counts as "gone": the unlock wait
  // still guards the replacement.
  bool processExists(int64_t pid) override {
    std::vector<std::string> argv{"tasklist"};
    for (auto& a : tasklistArguments(pid)) argv.push_back(std::move(a));
    auto run = runCaptured(nullptr, "tasklist", argv, "");
    if (!run || run->exitCode != 0) return false;
    return tasklistShowsProcess(run->output, pid);
  }

  // A running executable is held by the loader; any open error means "try
  // again".
  OpenAttempt tryOpenForWriting(const std::string& path) override {
    auto wPath = win::wide(path);
    if (!wPath) return {OpenAttempt::Outcome::Failed, "open " + path + ": " + wPath.error().message};
    Handle h(::CreateFileW(wPath->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
      return {OpenAttempt::Outcome::Locked, "open " + path + ": " + win::errorText(::GetLastError())};
    }
    return {};
  }

  Status statFile(const std::string& path) override {
    auto wPath = win::wide(path);
    if (!wPath) return fail("stat " + path + ": " + wPath.error().message);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wPath->c_str(), GetFileExInfoStandard, &data)) {
      return fail("stat " + path + ": " + win::errorText(::GetLastError()));
    }
    return {};
  }

  Result<Finished> runHidden(const std::string& file, const std::vector<std::string>& args,
                             const std::string& dir) override {
    auto wFile = win::wide(file);
    if (!wFile) return std::unexpected(wFile.error());
    std::vector<std::string> argv{file};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCaptured(&*wFile, file, argv, dir);
  }

  Result<int> runElevated(const std::string& file, const std::string& parameters, const std::string& dir) override {
    return win::shellExecute(file, parameters, dir, "runas", SW_HIDE, true);
  }

  Status startDetached(const std::string& file, const std::string& dir) override {
    auto wFile = win::wide(file);
    if (!wFile) return std::unexpected(wFile.error());
    auto cmdLine = win::wide(windowsCommandLine({file}));
    if (!cmdLine) return std::unexpected(cmdLine.error());
    auto wDir = win::wide(dir);
    if (!wDir) return std::unexpected(wDir.error());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring mutableCmd = *cmdLine;
    if (!::CreateProcessW(wFile->c_str(), mutableCmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          nullptr, wDir->empty() ? nullptr : wDir->c_str(), &si, &pi)) {
      return std::unexpected(startError(file, ::GetLastError()));
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
  }

  Status startElevated(const std::string& file, const std::string& dir) override {
    auto started = win::shellExecute(file, "", dir, "runas", SW_SHOWNORMAL, false);
    if (!started) return std::unexpected(started.error());
    return {};
  }
};

}  // namespace

std::unique_ptr<System> makeSystem() { return std::make_unique<WindowsSystem>(); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // The narrow argv is in the ANSI code page; paths may hold any character.
  int n = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wargv == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(win::narrow(wargv[i]));
  ::LocalFree(wargv);
  return args;
}

Status makeDirectories(const std::string& dir) {
  auto wDir = win::wide(dir);
  if (!wDir) return fail("mkdir " + dir + ": " + wDir.error().message);
  const DWORD attrs = ::GetFileAttributesW(wDir->c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail("mkdir " + dir + ": " + win::errorText(ERROR_DIRECTORY));
  }
  const std::string parent = parentDir(dir);
  if (parent != dir && parent != ".") {
    if (auto made = makeDirectories(parent); !made) return made;
  }
  if (!::CreateDirectoryW(wDir->c_str(), nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS) return {};
    return fail("mkdir " + dir + ": " + win::errorText(err));
  }
  return {};
}

Result<std::unique_ptr<AppendFile>> openAppend(const std::string& path) {
  auto wPath = win::wide(path);
  if (!wPath) return fail("open " + path + ": " + wPath.error().message);
  HANDLE h = ::CreateFileW(wPath->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail("open " + path + ": " + win::errorText(::GetLastError()));
  return std::make_unique<FileAppend>(h);
}

}  // namespace updater
#endif
