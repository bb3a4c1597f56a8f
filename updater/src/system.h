#pragma once
// What the updater needs from the operating system, behind one small
// interface so that the run itself is the same everywhere and testable.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace updater {

// How much of a waited-for program's output is kept: its end, for the log.
inline constexpr size_t kOutputKept = 64 << 10;

// An installer (or any waited-for program) that ran to its end.
struct Finished {
  int exitCode = -1;   // -1 when the exit state is unavailable
  std::string output;  // the last kOutputKept bytes of standard output and error together
};

// One attempt to open the executable for reading and writing.
struct OpenAttempt {
  enum class Outcome { Opened, Locked, Failed };
  Outcome outcome = Outcome::Opened;
  std::string error;  // the open error (Locked, Failed)
};

class System {
 public:
  virtual ~System() = default;

  // Whether a process with this id is still running. Any failure to find out
  // counts as gone.
  virtual bool processExists(int64_t pid) = 0;

  // Opens `path` for reading and writing without creating it, and closes it
  // again. Locked means "in use, try again later".
  virtual OpenAttempt tryOpenForWriting(const std::string& path) = 0;

  // File status only: an error names the path and the cause.
  virtual Status statFile(const std::string& path) = 0;

  // Runs `file` with `args` in `dir` without a window, waits for it and
  // captures its standard output and error together. Reading ends when the
  // program ends, even while a child it left running still holds the output
  // open. A start that needs elevation fails with Error::elevationRequired set.
  virtual Result<Finished> runHidden(const std::string& file, const std::vector<std::string>& args,
                                     const std::string& dir) = 0;

  // Runs `file` elevated with `parameters` as one command-line text in `dir`,
  // hidden, and waits for its exit code. Only where elevation exists.
  virtual Result<int> runElevated(const std::string& file, const std::string& parameters, const std::string& dir) = 0;

  // Starts `file` without arguments in `dir` and does not wait; the program
  // outlives the updater. A start that needs elevation fails with
  // Error::elevationRequired set.
  virtual Status startDetached(const std::string& file, const std::string& dir) = 0;

  // Starts `file` elevated in `dir` with a normal window, without waiting.
  virtual Status startElevated(const std::string& file, const std::string& dir) = 0;
};

// The system the program runs on.
std::unique_ptr<System> makeSystem();

// The program's arguments in UTF-8, program name first.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Time for the waits; tests step it by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::nanoseconds d) = 0;
};

// The real monotonic clock and a real sleep.
Clock& realClock();

// A file open for appending, written in whole lines. Closed when destroyed.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  virtual Status write(std::string_view text) = 0;
};

// Creates `dir` and its missing parents (mode 0755 where modes exist). Errors
// read "mkdir <dir>: <cause>".
Status makeDirectories(const std::string& dir);

// Opens `path` for appending, created with mode 0644 when missing. Errors read
// "open <path>: <cause>".
Result<std::unique_ptr<AppendFile>> openAppend(const std::string& path);

}  // namespace updater
