#include "platform/stop_signals.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace ostrel::platform {

namespace {

std::mutex mu;
std::condition_variable cv;
int received = -1;

// Runs on a thread the system starts; the main thread returns from wait().
BOOL WINAPI onConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      std::lock_guard lock(mu);
      received = static_cast<int>(type);
      cv.notify_all();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int StopSignals::wait() const {
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return received >= 0; });
  return received;
}

}  // namespace ostrel::platform
