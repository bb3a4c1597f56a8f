/*
 * Writes the program's own files through POSIX descriptors and turns errno into errors that name
 * the step and the path. A ProgramFile goes through create, then write, then syncAndClose; giving
 * it up at any point goes through close, which the destructor also calls. The free functions keep
 * no state between calls.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel::platform {
namespace {

Error fileError(std::string_view step, const std::string& path, int err) {
  return errorf("{} {}: {}", step, path, std::strerror(err));
}

// Writes all of `bytes`, going on after a partial write or a signal.
Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  // off counts the bytes already taken: if 4 of 10 are written, the next call starts at byte 4 and
  // offers 6. Empty input makes no call.
  for (size_t off = 0; off < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fileError("write", path, errno);
    off += static_cast<size_t>(n);
  }
  return ok();
}

}  // namespace

void ProgramFile::close() {
  // A handle of -1 means no open file, so a second close does nothing.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Status ProgramFile::create(const std::string& path) {
  path_ = path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return fileError("open", path, errno);
  handle_ = fd;
  return ok();
}

Status ProgramFile::write(std::string_view bytes) { return writeAll(static_cast<int>(handle_), bytes, path_); }

Status ProgramFile::syncAndClose() {
  const int fd = static_cast<int>(handle_);
  // When the flush fails, handle_ stays set, so close or the destructor still releases the
  // descriptor.
  if (::fsync(fd) != 0) return fileError("sync", path_, errno);
  // Cleared before closing: Linux frees the descriptor even when close reports an error, and
  // closing the number again could hit an unrelated file.
  handle_ = -1;
  if (::close(fd) != 0) return fileError("close", path_, errno);
  return ok();
}

Status appendToFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fileError("open", path, errno);
  // One write call: O_APPEND places it whole at the end.
  const ssize_t n = ::write(fd, text.data(), text.size());
  // Saved first, as close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (n < 0) return fileError("write", path, err);
  // A short write is reported, not continued, since the rest could land behind another writer's
  // line.
  if (static_cast<size_t>(n) != text.size()) return errorf("write {}: {} of {} bytes written", path, n, text.size());
  return ok();
}

Status replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errorf("rename {} {}: {}", from, to, std::strerror(errno));
  return ok();
}

Status makeDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) == 0) return ok();
  const int err = errno;
  struct stat st{};
  // stat follows links, so a link to a directory also counts as one. Anything else in the way is
  // reported as ENOTDIR, which tells more than "File exists".
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
  return fileError("mkdir", dir, err == EEXIST ? ENOTDIR : err);
}

}  // namespace ostrel::platform
