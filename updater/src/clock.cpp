/*
 * Implements Clock with the steady clock, which changes of the system time do not move, and a real
 * thread sleep.
 */
#include <thread>

#include "system.h"

namespace updater {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

// One instance, made on first use and shared by all callers.
Clock& realClock() {
  static RealClock clock;
  return clock;
}

}  // namespace updater
