// Processes through Toolhelp32 snapshots, process handles and CreateProcessW.
#include "platform/process.h"

#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "platform/process_table.h"
#include "platform/windows/launch_handles.h"
#include "platform/windows/wide.h"
#include "platform/windows_command_line.h"

namespace ostrel::platform {
namespace {

using windows::lastError;
using windows::OwnedHandle;

uint64_t creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

OwnedHandle openProcess(DWORD access, pid_t pid) {
  return OwnedHandle(::OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
}

// Calls `visit` with every process of a Toolhelp32 snapshot that can be
// opened with `access` (one that cannot, nothing of ours can stop or read
// anyway): its entry, with parent and creation time, and the open handle.
template <typename Visit>
void forEachProcess(DWORD access, Visit visit) {
  OwnedHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snap.get() == INVALID_HANDLE_VALUE) {
    (void)snap.release();
    return;
  }
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e)) {
    const auto pid = static_cast<pid_t>(e.th32ProcessID);
    OwnedHandle p = openProcess(access, pid);
    if (p) visit(ProcessEntry{pid, static_cast<pid_t>(e.th32ParentProcessID), creationTime(p.get())}, p.get());
  }
}

std::vector<ProcessEntry> snapshot() {
  std::vector<ProcessEntry> out;
  forEachProcess(PROCESS_QUERY_LIMITED_INFORMATION, [&](const ProcessEntry& e, HANDLE) { out.push_back(e); });
  return out;
}

// The command line a process was started with, read from the process itself:
// its environment block (PEB) points to its parameters, which hold it.
// `process` needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
std::optional<std::string> commandLineOf(HANDLE process) {
  using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (query == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION basic{};
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0 || basic.PebBaseAddress == nullptr) {
    return std::nullopt;
  }
  auto read = [&](const void* at, void* into, size_t n) {
    SIZE_T got = 0;
    return ::ReadProcessMemory(process, at, into, n, &got) && got == n;
  };
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  if (!read(basic.PebBaseAddress, &peb, sizeof peb) || peb.ProcessParameters == nullptr ||
      !read(peb.ProcessParameters, &params, sizeof params)) {
    return std::nullopt;
  }
  std::wstring text(params.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!text.empty() && !read(params.CommandLine.Buffer, text.data(), params.CommandLine.Length)) return std::nullopt;
  return windows::toUtf8(text);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status ChildProcess::wait() {
  const auto h = reinterpret_cast<HANDLE>(handle_);
  if (::WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) return lastError();
  DWORD code = 0;
  if (!::GetExitCodeProcess(h, &code)) return lastError();
  {
    std::lock_guard lock(mu_);
    reaped_ = true;
  }
  if (code == 0) return ok();
  return errorf("exit status {}", code);
}

void ChildProcess::kill() {
  std::lock_guard lock(mu_);
  if (!reaped_) ::TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
}

Status ChildProcess::killTree() {
  std::lock_guard lock(mu_);
  if (reaped_) return ok();
  return treeKiller_(pid_);
}

Result<std::shared_ptr<ChildProcess>> startProcess(const std::string& exe, const std::vector<std::string>& args) {
  windows::QuietStart start;
  OSTREL_CHECK(start.prepare());
  const std::wstring program = windows::toWide(exe);
  std::wstring commandLine = windows::toWide(windowsCommandLine(exe, args));
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &start.info().StartupInfo,
                        &pi)) {
    return errorf("start {}: {}", exe, windows::errorText(::GetLastError()));
  }
  ::CloseHandle(pi.hThread);
  return std::make_shared<ChildProcess>(static_cast<pid_t>(pi.dwProcessId), reinterpret_cast<std::intptr_t>(pi.hProcess));
}

Result<pid_t> findProcessByCommandLine(const std::vector<std::string>& needles) {
  pid_t best = 0;
  uint64_t bestCreated = 0;
  forEachProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, [&](const ProcessEntry& e, HANDLE p) {
    if (::WaitForSingleObject(p, 0) != WAIT_TIMEOUT) return;  // ended
    const auto cmd = commandLineOf(p);
    if (!cmd || cmd->empty()) return;
    if (!std::all_of(needles.begin(), needles.end(), [&](const std::string& n) { return cmd->find(n) != std::string::npos; })) {
      return;
    }
    if (best == 0 || e.created < bestCreated || (e.created == bestCreated && e.pid < best)) {
      best = e.pid;
      bestCreated = e.created;
    }
  });
  return best;
}

Result<bool> isProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  OwnedHandle p = openProcess(SYNCHRONIZE, pid);
  if (!p) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
  return ::WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT;
}

namespace {

Status killTree(pid_t pid, std::optional<uint64_t> started) {
  if (pid <= 0) return ok();
  OwnedHandle root = openProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, pid);
  if (!root) return ok();  // already gone
  const uint64_t rootCreated = creationTime(root.get());
  if (started && rootCreated != *started) return ok();  // another process holds the ID now
  // Parent links outlive a parent's end (the held handle keeps the root's ID
  // from reuse), so the root is stopped first and its tree read again until no
  // new member shows: one started meanwhile is found on the next pass.
  Status result = ok();
  if (!::TerminateProcess(root.get(), 1) && ::WaitForSingleObject(root.get(), 0) != WAIT_OBJECT_0) {
    result = errorf("kill: {}", windows::errorText(::GetLastError()));
  }
  std::set<pid_t> killed{pid};
  for (int pass = 0; pass < 10; ++pass) {
    const auto table = snapshot();
    bool fresh = false;
    for (const pid_t p : processTree(pid, rootCreated, table)) {
      if (killed.contains(p)) continue;
      const auto listed = std::find_if(table.begin(), table.end(), [&](const ProcessEntry& e) { return e.pid == p; });
      OwnedHandle h = openProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, p);
      // The same process as in the table, not a later holder of its ID.
      if (h && creationTime(h.get()) == listed->created) ::TerminateProcess(h.get(), 1);
      killed.insert(p);
      fresh = true;
    }
    if (!fresh) break;
  }
  return result;
}

}  // namespace

uint64_t processStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  OwnedHandle p = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, pid);
  return p ? creationTime(p.get()) : 0;
}

Status killProcessTree(pid_t pid) { return killTree(pid, std::nullopt); }

// The held handle keeps the ID from reuse between the look and the kill.
Status killProcessTreeStartedAt(pid_t pid, uint64_t started) {
  if (started == 0) return ok();
  return killTree(pid, started);
}


}  // namespace ostrel::platform
