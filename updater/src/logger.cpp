#include "logger.h"

#include <cstdio>
#include <ctime>

#include "paths.h"
#include "text.h"

namespace updater {

std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view message) {
  using namespace std::chrono;
  // Floor, so that a time before 1970 does not borrow a second.
  const auto secs = floor<seconds>(when);
  const auto micros = duration_cast<microseconds>(when - secs).count();
  const std::time_t t = system_clock::to_time_t(secs);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%06lld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(micros));
  std::string line = "[updater] ";
  line += stamp;
  line += ' ';
  // Messages carry paths and the installer's output: outside text that must
  // not start lines of its own.
  line += escapeControlForLog(message);
  line += '\n';
  return line;
}

Result<std::unique_ptr<Logger>> Logger::open(const std::string& installDir, WallClock clock) {
  const std::string dir = joinPath(installDir, "logs");
  if (auto made = makeDirectories(dir); !made) return std::unexpected(made.error());
  std::string path = joinPath(dir, "updater.log");
  auto file = openAppend(path);
  if (!file) return std::unexpected(file.error());
  return std::unique_ptr<Logger>(new Logger(std::move(path), std::move(*file), std::move(clock)));
}

void Logger::log(std::string_view message) {
  if (!file_) return;
  (void)file_->write(formatLogLine(clock_(), message));
}

}  // namespace updater
