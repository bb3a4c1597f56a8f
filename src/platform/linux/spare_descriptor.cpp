#include "platform/spare_descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace ostrel::platform {

namespace {
std::mutex spareMu;
int spare = -1;  // guarded by spareMu

void takeSpare() {
  if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
}  // namespace

void reserveSpareDescriptor() {
  std::lock_guard lock(spareMu);
  takeSpare();
}

bool shedPendingConnection(std::intptr_t listenHandle) {
  std::lock_guard lock(spareMu);
  takeSpare();
  if (spare < 0) return false;
  ::close(spare);
  spare = -1;
  // NOTE: another thread may take the freed number first; then this accept
  // fails, and so does taking the reserve again until something closes.
  const int fd = ::accept4(static_cast<int>(listenHandle), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) ::close(fd);
  takeSpare();
  return fd >= 0;
}

}  // namespace ostrel::platform
