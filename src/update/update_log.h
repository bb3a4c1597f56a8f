#pragma once
// "update.log" in the directory "logs" beside the program: one line per step
// of an update, the local time in RFC 3339 form and the message. The file is
// opened and closed for every line, so nothing is held open while the program
// quits; failures to write are ignored (the log never stops an update).
#include <string>
#include <string_view>

namespace ostrel::update {

class UpdateLog {
 public:
  // `baseDir` blank: nothing is written.
  explicit UpdateLog(std::string baseDir);

  void line(std::string_view message) const;

  // Full path of the file, "" when nothing is written.
  const std::string& path() const { return file_; }

 private:
  std::string dir_, file_;
};

}  // namespace ostrel::update
