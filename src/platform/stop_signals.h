#pragma once
// The stop request of a long-running tool (Ctrl-C, SIGTERM; Ctrl-C, Ctrl-Break
// and console close on Windows), taken synchronously by the main thread
// instead of in a signal handler.
namespace ostrel::platform {

class StopSignals {
 public:
  // Linux: blocks SIGINT and SIGTERM. Construct before any thread starts:
  // threads inherit the blocked set, so only wait() sees the signal.
  StopSignals();

  // Waits for a stop request and returns its number (the signal on Linux).
  int wait() const;
};

}  // namespace ostrel::platform
