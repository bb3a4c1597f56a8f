/*
 * Appends time-stamped lines to a log file below a base directory. The constructor only works out
 * the paths; the disk is first touched by line(), which creates the directory each time and does
 * nothing while the file path is empty.
 */
#include "update/update_log.h"

#include <ctime>

#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "update/rules.h"

namespace ostrel::update {

UpdateLog::UpdateLog(std::string baseDir) {
  if (baseDir.empty()) return;
  dir_ = platform::utf8Of(platform::pathFromUtf8(baseDir) / "logs");
  file_ = platform::utf8Of(platform::pathFromUtf8(dir_) / "update.log");
}

void UpdateLog::line(std::string_view message) const {
  if (file_.empty()) return;
  const platform::LocalTime now = platform::localTime(std::time(nullptr));
  const std::string text = formatLogLine(now.fields, now.utcOffsetSeconds, message);
  (void)platform::makeDirectory(dir_);
  (void)platform::appendToFile(file_, text);
}

}  // namespace ostrel::update
