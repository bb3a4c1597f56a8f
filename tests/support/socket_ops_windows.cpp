#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/socket_ops.h"

namespace ostrel::testing::sock {

namespace {

SOCKET s(Handle h) { return static_cast<SOCKET>(h); }

// Winsock is started once for the process and never cleaned up: peers may
// live in static objects.
void startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// Not inherited by programs the tests start: a peer's connection must end
// when the test closes it, not live on in a child.
SOCKET newSocket(int family) {
  startWinsock();
  return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

Handle connectTo(const std::string& ip, uint16_t port, int& error) {
  const bool v6 = ip.find(':') != std::string::npos;
  const SOCKET c = newSocket(v6 ? AF_INET6 : AF_INET);
  if (c == INVALID_SOCKET) {
    error = ::WSAGetLastError();
    return kNone;
  }
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, ip.c_str(), &a.sin6_addr);
    rc = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    rc = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    error = ::WSAGetLastError();
    ::closesocket(c);
    return kNone;
  }
  return static_cast<Handle>(c);
}

// No SO_REUSEADDR: on Windows it would let another socket take the port.
Handle listenOnLoopback(bool ipv6, uint16_t& port) {
  const SOCKET l = newSocket(ipv6 ? AF_INET6 : AF_INET);
  if (l == INVALID_SOCKET) return kNone;
  bool bound;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    int len = sizeof a;
    bound = ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port = ntohs(a.sin6_port);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bound = ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port = ntohs(a.sin_port);
  }
  if (!bound || ::listen(l, 128) != 0) {
    ::closesocket(l);
    return kNone;
  }
  return static_cast<Handle>(l);
}

Handle acceptFrom(Handle listener) {
  const SOCKET c = ::accept(s(listener), nullptr, nullptr);
  if (c == INVALID_SOCKET) return kNone;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Handle>(c);
}

void setReceiveTimeout(Handle h, int ms) {
  const DWORD timeout = static_cast<DWORD>(ms);
  ::setsockopt(s(h), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

long receiveSome(Handle h, char* buf, size_t n, bool* reset) {
  const int r = ::recv(s(h), buf, static_cast<int>(n), 0);
  if (reset != nullptr) *reset = r == SOCKET_ERROR && ::WSAGetLastError() == WSAECONNRESET;
  return r == SOCKET_ERROR ? -1 : r;
}

// Windows has no SIGPIPE: a send to a closed peer just fails.
void sendAll(Handle h, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const int r = ::send(s(h), bytes.data() + off, static_cast<int>(bytes.size() - off), 0);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

void shutdownSend(Handle h) { ::shutdown(s(h), SD_SEND); }
void shutdownBoth(Handle h) { ::shutdown(s(h), SD_BOTH); }

void lingerZero(Handle h) {
  linger hard{1, 0};
  ::setsockopt(s(h), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

void closeHandle(Handle h) {
  if (h != kNone) ::closesocket(s(h));
}

}  // namespace ostrel::testing::sock
