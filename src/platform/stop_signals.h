#pragma once
// The stop request of a long-running tool (Ctrl-C, SIGTERM), taken
// synchronously by the main thread instead of in a signal handler.
#include <signal.h>

namespace ostrel::platform {

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM. Construct before any thread starts: threads
  // inherit the blocked set, so only wait() sees the signal.
  StopSignals();

  // Waits for one of the two and returns it.
  int wait() const;

 private:
  sigset_t set_{};
};

}  // namespace ostrel::platform
