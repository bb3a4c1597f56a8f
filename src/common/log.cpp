#include "common/log.h"

#include "common/strings.h"

#include <unistd.h>

#include <ctime>
#include <mutex>

namespace ostrel::log {
namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
Sink& sinkRef() {
  static Sink s;
  return s;
}
}  // namespace

std::string timestampPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return std::string(buf, n);
}

void line(std::string_view message) {
  // One call, one line: whatever outside text a message carries, it can
  // neither start another line nor reach the terminal as an escape sequence.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  const std::string safe = escapeControlForLog(message);
  std::lock_guard lock(sinkMutex());
  if (auto& sink = sinkRef()) {
    sink(safe);
    return;
  }
  std::string out = timestampPrefix();
  out.append(safe);
  out.push_back('\n');
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  sinkRef() = std::move(sink);
}

}  // namespace ostrel::log
