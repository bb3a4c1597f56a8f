/*
 * Installs itself as the logger's sink and stores the lines under a mutex, since logging may
 * happen on other threads.
 */
#pragma once
// Collects the lines of the process-wide logger while alive.
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace ostrel::testing {

class LogCapture {
 public:
  LogCapture() {
    log::setSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // The sink captures `this`, so it must go before the members do.
  ~LogCapture() { log::setSink(nullptr); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::string joined() const {
    std::string all;
    // lines() takes the lock; locking here too would deadlock.
    for (auto& l : lines()) all += l + "\n";
    return all;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace ostrel::testing
