/*
 * Implements the socket calls on Linux, where a Handle is a file descriptor widened to intptr_t
 * and fd() narrows it back. Failures become kNone, false or a negative count, and errno is
 * consulted only to recognise a reset.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket_ops.h"
#include "support/socket_ops_os.h"

namespace ostrel::testing::sock {

namespace {

int fd(Handle h) { return static_cast<int>(h); }

}  // namespace

namespace os {

Handle openStream(int family) {
  const int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kNone : s;
}

bool connectTo(Handle h, const void* address, size_t size) {
  return ::connect(fd(h), static_cast<const sockaddr*>(address), static_cast<socklen_t>(size)) == 0;
}

bool bindAndListen(Handle h, const void* address, size_t size) {
  int one = 1;
  ::setsockopt(fd(h), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return ::bind(fd(h), static_cast<const sockaddr*>(address), static_cast<socklen_t>(size)) == 0 &&
         ::listen(fd(h), 128) == 0;
}

bool localAddress(Handle h, void* address, size_t& size) {
  socklen_t len = static_cast<socklen_t>(size);
  if (::getsockname(fd(h), static_cast<sockaddr*>(address), &len) != 0) return false;
  size = len;
  return true;
}

}  // namespace os

Handle acceptFrom(Handle listener) {
  // An accepted socket does not take over the listener's close-on-exec flag, so it is requested
  // again here, in the same call that creates the descriptor.
  const int s = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return s < 0 ? kNone : s;
}

void setReceiveTimeout(Handle h, int ms) {
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero would mean no
  // time-out.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd(h), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

long receiveSome(Handle h, char* buf, size_t n, bool* reset) {
  const ssize_t r = ::recv(fd(h), buf, n, 0);
  // errno counts only when recv failed; a time-out also gives a negative result but leaves `reset`
  // false.
  if (reset != nullptr) *reset = r < 0 && errno == ECONNRESET;
  return static_cast<long>(r);
}

long os::sendSome(Handle h, const char* data, size_t n) {
  // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which by default ends the
  // process.
  return static_cast<long>(::send(fd(h), data, n, MSG_NOSIGNAL));
}

void shutdownSend(Handle h) { ::shutdown(fd(h), SHUT_WR); }
void shutdownBoth(Handle h) { ::shutdown(fd(h), SHUT_RDWR); }

void lingerZero(Handle h) {
  linger hard{1, 0};
  ::setsockopt(fd(h), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

void closeHandle(Handle h) {
  if (h != kNone) ::close(fd(h));
}

}  // namespace ostrel::testing::sock
