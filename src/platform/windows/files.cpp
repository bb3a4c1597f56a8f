#include "platform/files.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/wide.h"

namespace ostrel::platform {
namespace {

using windows::toWide;

Error fileError(std::string_view step, const std::string& path, DWORD err) {
  return errorf("{} {}: {}", step, path, windows::errorText(err));
}

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

void ProgramFile::close() {
  if (handle_ != -1) ::CloseHandle(asHandle(handle_));
  handle_ = -1;
}

// Opened without truncating first: with FILE_FLAG_OPEN_REPARSE_POINT a link
// opens as itself instead of its target, so it is refused before anything
// changes. No security attributes: the handle is not inheritable.
Status ProgramFile::create(const std::string& path) {
  path_ = path;
  HANDLE h = ::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fileError("open", path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  Status st = ok();
  if (!::GetFileInformationByHandle(h, &info)) {
    st = fileError("open", path, ::GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    st = errorf("open {}: a link is not followed", path);
  } else if (!::SetEndOfFile(h)) {
    st = fileError("open", path, ::GetLastError());
  }
  if (!st) {
    ::CloseHandle(h);
    return st;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return ok();
}

Status ProgramFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(asHandle(handle_), bytes.data(), chunk, &n, nullptr)) {
      return fileError("write", path_, ::GetLastError());
    }
    bytes.remove_prefix(n);
  }
  return ok();
}

Status ProgramFile::syncAndClose() {
  HANDLE h = asHandle(handle_);
  if (!::FlushFileBuffers(h)) return fileError("sync", path_, ::GetLastError());
  handle_ = -1;
  if (!::CloseHandle(h)) return fileError("close", path_, ::GetLastError());
  return ok();
}

// FILE_APPEND_DATA without FILE_WRITE_DATA puts every write at the end of the
// file, as O_APPEND does; not every file system does that in one step (wine's
// lost lines of concurrent writers), so appenders also take turns on a lock of
// the whole file. Reading rights are asked for only because the lock needs them.
Status appendToFile(const std::string& path, std::string_view text) {
  HANDLE h = ::CreateFileW(toWide(path).c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fileError("open", path, ::GetLastError());
  OVERLAPPED whole{};
  const bool locked = ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  DWORD n = 0;
  const bool written = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  const DWORD err = ::GetLastError();
  if (locked) ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(h);
  if (!written) return fileError("write", path, err);
  if (n != text.size()) return errorf("write {}: {} of {} bytes written", path, n, text.size());
  return ok();
}

Status replaceFile(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return errorf("rename {} {}: {}", from, to, windows::errorText(::GetLastError()));
  }
  return ok();
}

Status makeDirectory(const std::string& dir) {
  const std::wstring wide = toWide(dir);
  if (::CreateDirectoryW(wide.c_str(), nullptr)) return ok();
  const DWORD err = ::GetLastError();
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ok();
  }
  return fileError("mkdir", dir, err);
}

}  // namespace ostrel::platform
