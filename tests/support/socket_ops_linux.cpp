#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket_ops.h"

namespace ostrel::testing::sock {

namespace {

int fd(Handle h) { return static_cast<int>(h); }

}  // namespace

Handle connectTo(const std::string& ip, uint16_t port, int& error) {
  const bool v6 = ip.find(':') != std::string::npos;
  const int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    error = errno;
    return kNone;
  }
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, ip.c_str(), &a.sin6_addr);
    rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    error = errno;
    ::close(s);
    return kNone;
  }
  return s;
}

Handle listenOnLoopback(bool ipv6, uint16_t& port) {
  const int s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kNone;
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool bound;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port = ntohs(a.sin6_port);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port = ntohs(a.sin_port);
  }
  if (!bound || ::listen(s, 128) != 0) {
    ::close(s);
    return kNone;
  }
  return s;
}

Handle acceptFrom(Handle listener) {
  const int s = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return s < 0 ? kNone : s;
}

void setReceiveTimeout(Handle h, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd(h), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

long receiveSome(Handle h, char* buf, size_t n, bool* reset) {
  const ssize_t r = ::recv(fd(h), buf, n, 0);
  if (reset != nullptr) *reset = r < 0 && errno == ECONNRESET;
  return static_cast<long>(r);
}

void sendAll(Handle h, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t r = ::send(fd(h), bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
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
