#pragma once
// Asio opens sockets without close-on-exec, so every program the process
// starts (a browser, the updater) would inherit the proxy's connections and
// keep them open after we close them. Every socket of the engine gets the flag
// right after it is opened or accepted.
#include <sys/ioctl.h>

namespace ostrel::infra::forwarding {

// One system call per socket (a connection costs a few dozen in all).
inline void setCloseOnExec(int fd) {
  if (fd >= 0) (void)::ioctl(fd, FIOCLEX);
}

}  // namespace ostrel::infra::forwarding
