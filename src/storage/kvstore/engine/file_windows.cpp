// The store file on Windows: positioned ReadFile/WriteFile, FlushFileBuffers,
// and LockFileEx over the whole file in place of flock. The lock is taken
// without waiting and retried like flock, so both systems give up after the
// same open limit.
#include <windows.h>

#include <thread>

#include "platform/windows/wide.h"
#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/file.h"
#include "storage/kvstore/engine/file_faults.h"

namespace ostrel::storage::kvstore::engine {

namespace {

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

Error sysError(std::string_view what) { return errorf("{}: {}", what, platform::windows::errorText(::GetLastError())); }

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// One call moves at most this much; larger requests loop.
constexpr size_t kMaxChunk = 1u << 30;

}  // namespace

uint32_t systemPageSize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

// `mode` has no Windows meaning: the file takes the access list of its folder
// (the user's own AppData). The handle is not inherited by launched programs.
Result<File> File::open(const std::string& path, bool readOnly, uint32_t) {
  const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE file = ::CreateFileW(platform::windows::toWide(path).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              readOnly ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Error(platform::windows::errorText(::GetLastError()));
  return File(reinterpret_cast<std::intptr_t>(file));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(h(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) ::CloseHandle(h(handle_));
}

Status File::lock(bool exclusive, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  for (;;) {
    OVERLAPPED ov = at(0);
    if (::LockFileEx(h(handle_), flags, 0, MAXDWORD, MAXDWORD, &ov)) return ok();
    if (::GetLastError() != ERROR_LOCK_VIOLATION) return sysError("lock");
    if (std::chrono::steady_clock::now() >= deadline) return ErrTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Result<uint64_t> File::size() const {
  LARGE_INTEGER n{};
  if (!::GetFileSizeEx(h(handle_), &n)) return sysError("stat");
  return static_cast<uint64_t>(n.QuadPart);
}

Status File::readAt(std::span<uint8_t> out, uint64_t offset) const {
  size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED ov = at(offset + done);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(out.size() - done, kMaxChunk));
    if (!::ReadFile(h(handle_), out.data() + done, want, &n, &ov)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) return sysError("read");
      n = 0;
    }
    if (n == 0) return corrupt(fmt::format("read {} bytes at {}: unexpected end of file", out.size(), offset));
    done += n;
  }
  return ok();
}

Status File::writeAt(std::span<const uint8_t> data, uint64_t offset) {
  if (injectedWriteFault(offset)) return injectedWriteError();
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED ov = at(offset + done);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(data.size() - done, kMaxChunk));
    if (!::WriteFile(h(handle_), data.data() + done, want, &n, &ov)) return sysError("write");
    done += n;
  }
  return ok();
}

Status File::sync() {
  if (!::FlushFileBuffers(h(handle_))) return sysError("sync");
  return ok();
}

Status File::grow(uint64_t size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(h(handle_), FileEndOfFileInfo, &info, sizeof info)) return sysError("grow file");
  return ok();
}

}  // namespace ostrel::storage::kvstore::engine
