#include "platform/socket_handle.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::platform {

void makeNotInheritable(std::intptr_t handle) {
  // Asio opens sockets without close-on-exec; one system call per socket (a
  // connection costs a few dozen in all).
  if (handle >= 0) (void)::ioctl(static_cast<int>(handle), FIOCLEX);
}

std::error_code setExclusiveAddress(std::intptr_t handle) {
  // Linux never lets a second socket bind a port that one listens on (short
  // of SO_REUSEPORT); SO_REUSEADDR only sets TIME_WAIT connections aside.
  int one = 1;
  if (::setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return {errno, std::system_category()};
  }
  return {};
}

std::intptr_t duplicateListener(std::intptr_t handle) {
  return ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
}

void closeSocketHandle(std::intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

}  // namespace ostrel::platform
