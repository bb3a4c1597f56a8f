/*
 * Asks the system for the process ID and reads the /proc/self/exe link, returning a failed read as
 * an Error.
 */
#include "platform/this_process.h"

#include <unistd.h>

#include <filesystem>

namespace ostrel::platform {

pid_t currentProcessId() { return ::getpid(); }

Result<std::string> currentExecutablePath() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(ec.message());
  return exe.string();
}

}  // namespace ostrel::platform
