#pragma once
// Asio opens sockets without close-on-exec, so every program the process
// starts (a browser, the updater) would inherit the proxy's connections and
// keep them open after we close them. Every socket of the engine gets the flag
// right after it is opened or accepted.
#include <fcntl.h>

namespace ostrel::forwarding {

inline void setCloseOnExec(int fd) {
  if (fd < 0) return;
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace ostrel::forwarding
