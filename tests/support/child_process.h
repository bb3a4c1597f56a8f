#pragma once
// Real peer programs started by tests: spawned with posix_spawnp, killed and
// reaped when the object goes away.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::testing {

class ChildProcess {
 public:
  // Output goes to `logFile` (or /dev/null).
  explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv = {},
                        const std::string& logFile = "/dev/null");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Waits for the exit status (blocking).
  int wait();
  void kill(int sig);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs a command to completion; returns its exit status and standard output.
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// A loopback TCP port that was free a moment ago.
uint16_t freePort();
// Waits (up to 10 s) until something accepts on 127.0.0.1:port.
bool waitForPort(uint16_t port);

}  // namespace ostrel::testing
