/*
 * Implements the store file on Linux with one descriptor, which the File object owns and closes,
 * and an flock on it that ends with that close. Reads and writes pass their own offsets and so
 * share no file position. System failures carry the errno text, while a read past the end counts
 * as corruption.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "storage/kvstore/engine/errors.h"
#include "storage/kvstore/engine/file.h"
#include "storage/kvstore/engine/file_faults.h"

namespace ostrel::storage::kvstore::engine {

namespace {

Error sysError(std::string_view what) { return errorf("{}: {}", what, std::strerror(errno)); }

int fd(std::intptr_t handle) { return static_cast<int>(handle); }


}  // namespace

uint32_t systemPageSize() { return static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)); }

Result<File> File::open(const std::string& path, bool readOnly, uint32_t mode) {
  const int flags = readOnly ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return Error(std::strerror(errno));
  return File(fd);
}

// The source gives up its descriptor, so it is closed once and the lock outlives the move.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(fd(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(fd(handle_));
}

Status File::lock(bool exclusive, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd(handle_), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return ok();
    // EWOULDBLOCK means another holder has the lock; an interrupted call is retried after the same
    // pause.
    if (errno != EWOULDBLOCK && errno != EINTR) return sysError("lock");
    // Checked after an attempt, so even a zero timeout tries the lock once.
    if (std::chrono::steady_clock::now() >= deadline) return ErrTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd(handle_), &st) != 0) return sysError("stat");
  return static_cast<uint64_t>(st.st_size);
}

Status File::readAt(std::span<uint8_t> out, uint64_t offset) const {
  size_t done = 0;
  while (done < out.size()) {
    // pread may return less than asked: if 1000 of 4096 bytes arrive, the next call asks for 3096
    // at offset + 1000.
    const ssize_t n = ::pread(fd(handle_), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("read");
    if (n == 0) return corrupt(fmt::format("read {} bytes at {}: unexpected end of file", out.size(), offset));
    done += static_cast<size_t>(n);
  }
  return ok();
}

Status File::writeAt(std::span<const uint8_t> data, uint64_t offset) {
  // Tested once against the starting offset, before any byte is written.
  if (injectedWriteFault(offset)) return injectedWriteError();
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd(handle_), data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("write");
    done += static_cast<size_t>(n);
  }
  return ok();
}

Status File::sync() {
  // fdatasync also flushes a changed file size, which is needed to read the data back, but may
  // skip timestamps.
  if (::fdatasync(fd(handle_)) != 0) return sysError("sync");
  return ok();
}

Status File::grow(uint64_t size) {
  // ftruncate sets the exact length, so a smaller size would cut data off; callers must pass a
  // larger one.
  if (::ftruncate(fd(handle_), static_cast<off_t>(size)) != 0) return sysError("grow file");
  return ok();
}

}  // namespace ostrel::storage::kvstore::engine
