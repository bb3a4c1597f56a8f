/*
 * Works out where the user's configuration and temporary files belong, creates directories and
 * writes whole files. The two functions that name a directory only build a path from the
 * environment and create nothing. makeDirectories accepts any existing directory, whereas
 * makePrivateDir also insists on ownership and closes it to other users. Errors carry the step,
 * the path and the system's reason.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrel::platform {
namespace {

// An empty variable counts as unset.
const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

Error pathError(std::string_view what, const std::string& path, int err) {
  return errorf("{} {}: {}", what, path, std::strerror(err));
}

}  // namespace

Result<std::string> userConfigDir() {
  // Copied into a string at once, because getenv's pointer may stop being valid when the
  // environment changes.
  if (const char* xdg = envValue("XDG_CONFIG_HOME")) return std::string(xdg);
  if (const char* home = envValue("HOME")) return std::string(home) + "/.config";
  return Error("neither $XDG_CONFIG_HOME nor $HOME is set");
}

Status makeDirectories(const std::string& dir) {
  // Creates each prefix in turn: "/a/b" gives "/a", then "/a/b" once find returns npos. Starting
  // at 1 passes over the root slash.
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string prefix = dir.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return pathError("mkdir", prefix, errno);
    if (end == std::string::npos) break;
  }
  // EEXIST above also covers a plain file, so the final path is checked to be a directory.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return pathError("stat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return errorf("mkdir {}: not a directory", dir);
  return ok();
}

Result<std::string> userTempDir() {
  // A relative value is passed over in favour of HOME, since makePrivateDir accepts absolute paths
  // only.
  if (const char* xdg = envValue("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
    return std::string(xdg) + "/ostrel-desktop/tmp";
  }
  if (const char* home = envValue("HOME"); home != nullptr && *home == '/') {
    return std::string(home) + "/.cache/ostrel-desktop/tmp";
  }
  return Error("no absolute $XDG_CACHE_HOME or $HOME for the temporary directory");
}

Status makePrivateDir(const std::string& dir) {
  if (dir.empty()) return Error("no temporary directory");
  if (dir[0] != '/') return errorf("temporary directory {} is not an absolute path", dir);
  // Parents we create are as private as the directory itself; existing ones
  // are left as they are.
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    // Covers the parents only: for "/a/b/c" it makes "/a" and "/a/b", and the directory itself
    // follows after the loop.
    const std::string parent = dir.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return pathError("mkdir", parent, errno);
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return pathError("mkdir", dir, errno);

  // Checked and narrowed through one descriptor, so the directory cannot be
  // swapped for another between the look and the change.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // O_DIRECTORY and O_NOFOLLOW make open fail this way for a plain file or a symbolic link as
    // the last part of the path.
    if (err == ENOTDIR || err == ELOOP) return errorf("temporary directory {} is not a directory", dir);
    return pathError("open", dir, err);
  }
  struct stat st {};
  // Carried to the end instead of returned early, so the descriptor is closed on every path.
  Status result = ok();
  // The owner is checked before the mode, so another user's directory is refused unchanged. The
  // mode is touched only if group or others have a bit set: 0755 & 077 is 055, so it becomes 0700,
  // while 0700 gives 0 and stays.
  if (::fstat(fd, &st) != 0) {
    result = pathError("stat", dir, errno);
  } else if (st.st_uid != ::geteuid()) {
    result = errorf("temporary directory {} belongs to another user (uid {})", dir, st.st_uid);
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    result = pathError("chmod", dir, errno);
  }
  ::close(fd);
  return result;
}

Status writeWholeFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errorf("open {}: {}", path, std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close can overwrite errno.
      const int e = errno;
      ::close(fd);
      return errorf("write {}: {}", path, std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // The file may have existed with other permission bits.
  ::fchmod(fd, 0644);
  // Some file systems report a failed write only here, so success waits for close.
  if (::close(fd) != 0) return errorf("close {}: {}", path, std::strerror(errno));
  return ok();
}

// Anything that is not a directory counts, including a device or a link to a file, as stat follows
// links. A path that cannot be examined counts as absent.
bool isExistingFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace ostrel::platform
