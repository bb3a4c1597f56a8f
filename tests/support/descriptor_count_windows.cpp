/*
 * Counts the handles of the test process and finds its sockets by probing handle values, then
 * narrows those to the ones a child could inherit.
 */
#include <winsock2.h>
#include <windows.h>

#include "support/tcp_client.h"

namespace ostrel::testing {
namespace {

// The port sits at the same offset in the IPv4 and IPv6 address structures, so one cast serves
// both.
bool bound(SOCKET s) {
  sockaddr_storage at{};
  int len = sizeof at;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &len) == 0 &&
         reinterpret_cast<const sockaddr_in&>(at).sin_port != 0;
}

}  // namespace

size_t openFdCount() {
  DWORD n = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &n);
  return n;
}

// Handle values are multiples of four; whatever answers SO_TYPE is a socket.
std::vector<std::intptr_t> openSockets() {
  std::vector<std::intptr_t> out;
  // Probes 4, 8 and so on up to 65532; getsockopt fails on a handle that is not a socket.
  for (uintptr_t value = 4; value < (1u << 16); value += 4) {
    const auto s = static_cast<SOCKET>(value);
    int type = 0;
    int len = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0) out.push_back(value);
  }
  return out;
}

size_t openSocketCount() { return openSockets().size(); }

std::vector<std::intptr_t> inheritableSockets() {
  std::vector<std::intptr_t> out;
  for (const auto handle : openSockets()) {
    const auto s = static_cast<SOCKET>(handle);
    DWORD flags = 0;
    ::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags);
    // Inheritable sockets without a local port are left out.
    if ((flags & HANDLE_FLAG_INHERIT) != 0 && bound(s)) out.push_back(handle);
  }
  return out;
}

}  // namespace ostrel::testing
