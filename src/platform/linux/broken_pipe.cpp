/*
 * Makes the whole process ignore SIGPIPE, so writing to a closed pipe or socket fails with EPIPE
 * instead of ending the process.
 */
#include "platform/broken_pipe.h"

#include <csignal>

namespace ostrel::platform {

void ignoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace ostrel::platform
