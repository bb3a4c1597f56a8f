#pragma once
// Real peer programs started by tests (posix_spawnp on Linux, CreateProcessW
// on Windows), killed and reaped when the object goes away. Arguments and
// paths are UTF-8 on both.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

class ChildProcess {
 public:
  // Standard output and error go to `logFile` (empty: nowhere); standard
  // input is empty. `extraEnv` holds "NAME=value" entries added to (or
  // replacing those of) the test's own environment.
  explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv = {},
                        const std::string& logFile = "");
  // Standard output and error go to a pipe that readLine reads.
  struct PipedOutput {};
  ChildProcess(std::vector<std::string> argv, PipedOutput, std::vector<std::string> extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // The next line of a PipedOutput child, without its line end (a "\r" before
  // the "\n" is dropped too); nullopt once the output has ended.
  std::optional<std::string> readLine();
  // Everything a PipedOutput child writes from here until its output ends.
  std::string readAll();
  // Waits for the exit status (blocking). On Linux a child ended by a signal
  // reports 128 + the signal, as a shell does.
  int wait();
  // Ends it at once: SIGKILL on Linux, TerminateProcess on Windows (status 137
  // on both).
  void kill();
  // Linux only: sends `sig` (Windows has no signals between programs).
  void kill(int sig);

 private:
  void start(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, std::intptr_t out);

  std::intptr_t process_ = -1;  // a pid on Linux, a process HANDLE on Windows
  std::intptr_t output_ = -1;   // the read end of a PipedOutput child's pipe
  std::string pending_;         // read from output_ past the last line returned
  bool reaped_ = false;
  int status_ = -1;
};

// Runs a command to completion; returns its exit status as wait() reports it
// (-1 when it could not be started) and its standard output and error.
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// A loopback TCP port that was free a moment ago.
uint16_t freePort();

// A loopback TCP port that refuses connections for as long as this lives: it
// is bound and never listens, so no other process (a test running beside this
// one) can start listening there, as it could on a port closed again.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
  uint16_t port_ = 0;
};
// Waits (up to 10 s) until something accepts on 127.0.0.1:port.
bool waitForPort(uint16_t port);

}  // namespace ostrel::testing
