#include <winsock2.h>

#include "support/socket_ops.h"
#include "support/socket_ops_os.h"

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

}  // namespace

namespace os {

// Not inherited by programs the tests start: a peer's connection must end
// when the test closes it, not live on in a child. Overlapped, as a receive
// time-out needs.
Handle openStream(int family) {
  startWinsock();
  const SOCKET c = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return c == INVALID_SOCKET ? kNone : static_cast<Handle>(c);
}

bool connectTo(Handle h, const void* address, size_t size) {
  return ::connect(s(h), static_cast<const sockaddr*>(address), static_cast<int>(size)) == 0;
}

// No SO_REUSEADDR: on Windows it would let another socket take the port.
bool bindAndListen(Handle h, const void* address, size_t size) {
  return ::bind(s(h), static_cast<const sockaddr*>(address), static_cast<int>(size)) == 0 && ::listen(s(h), 128) == 0;
}

bool localAddress(Handle h, void* address, size_t& size) {
  int len = static_cast<int>(size);
  if (::getsockname(s(h), static_cast<sockaddr*>(address), &len) != 0) return false;
  size = static_cast<size_t>(len);
  return true;
}

}  // namespace os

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
long os::sendSome(Handle h, const char* data, size_t n) { return ::send(s(h), data, static_cast<int>(n), 0); }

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
