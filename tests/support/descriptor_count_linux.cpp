/*
 * Inspects the test process's own descriptors through /proc/self/fd, where a socket is a link
 * whose target begins with "socket:".
 */
#include <fcntl.h>

#include <filesystem>

#include "support/tcp_client.h"

namespace ostrel::testing {

// The count includes the descriptor the directory iterator itself holds, so compare two counts
// rather than rely on one.
size_t openFdCount() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::vector<std::intptr_t> openSockets() {
  std::vector<std::intptr_t> out;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with("socket:")) out.push_back(std::stoi(e.path().filename().string()));
  }
  return out;
}

size_t openSocketCount() { return openSockets().size(); }

std::vector<std::intptr_t> inheritableSockets() {
  std::vector<std::intptr_t> out;
  for (const auto fd : openSockets()) {
    // Without FD_CLOEXEC a descriptor stays open across exec.
    if ((::fcntl(static_cast<int>(fd), F_GETFD) & FD_CLOEXEC) == 0) out.push_back(fd);
  }
  return out;
}

}  // namespace ostrel::testing
