#pragma once
// The bytes the bench server sends: one period of the pattern in a memfd for
// sendfile, and its first bytes in memory for small answers.
#include <cstdint>
#include <string>

namespace ostrel::bench {

class Payload {
 public:
  // Small bodies up to this size are written from memory in one call.
  static constexpr uint64_t kSmallLimit = 64 * 1024;

  // Throws std::system_error when the memfd cannot be made.
  Payload();
  ~Payload();
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  int fd() const { return fd_; }
  const std::string& smallBody() const { return small_; }

 private:
  int fd_ = -1;
  std::string small_;
};

}  // namespace ostrel::bench
