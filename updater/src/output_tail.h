#pragma once
// The end of an output too long to keep whole: only the last bytes written
// are held, so a program that prints without end costs bounded memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace updater {

class OutputTail {
 public:
  explicit OutputTail(size_t limit) : limit_(limit) {}

  void append(std::string_view data);

  // The last `limit` bytes written (all of them when fewer). When the start
  // was cut, a UTF-8 character split by the cut is left out as well.
  std::string take();

 private:
  const size_t limit_;
  std::string kept_;  // up to twice the limit between compactions
  bool cut_ = false;
};

}  // namespace updater
