/*
 * Ignores SIGPIPE for the whole process, so such writes fail with EPIPE.
 */
#include <csignal>

#include "../broken_pipe.h"

namespace updater {

void ignoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace updater
