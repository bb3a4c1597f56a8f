#include "update/update_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "update/rules.h"

namespace ostrel::update {

UpdateLog::UpdateLog(std::string baseDir) {
  if (baseDir.empty()) return;
  dir_ = baseDir + "/logs";
  file_ = dir_ + "/update.log";
}

void UpdateLog::line(std::string_view message) const {
  if (file_.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::string text = formatLogLine(local, local.tm_gmtoff, message);
  ::mkdir(dir_.c_str(), 0755);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write: appends from concurrent callers do not interleave within a line.
  [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace ostrel::update
