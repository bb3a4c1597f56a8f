#pragma once
// The updater's log: "logs/updater.log" inside the install directory, one
// line per message, written at once (the process may be the last thing that
// runs before a restart, so nothing is buffered).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "system.h"

namespace updater {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "[updater] 2024/03/05 14:07:09.123456 message\n" in local time, control
// characters of the message escaped (escapeControlForLog).
std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view message);

class Logger {
 public:
  // Creates "logs" in `installDir` and opens "updater.log" in it for appending.
  static Result<std::unique_ptr<Logger>> open(const std::string& installDir, WallClock clock);

  // Writes one line. A failed write is dropped: the log is the only place
  // left to report it.
  void log(std::string_view message);

  // Closes the file; later lines are dropped.
  void close() { file_.reset(); }

  const std::string& path() const { return path_; }

 private:
  Logger(std::string path, std::unique_ptr<AppendFile> file, WallClock clock)
      : path_(std::move(path)), file_(std::move(file)), clock_(std::move(clock)) {}

  std::string path_;
  std::unique_ptr<AppendFile> file_;
  WallClock clock_;
};

}  // namespace updater
