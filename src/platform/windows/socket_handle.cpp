#include "platform/socket_handle.h"

#include <winsock2.h>
#include <windows.h>

namespace ostrel::platform {

void makeNotInheritable(std::intptr_t handle) {
  // Sockets are created inheritable; CreateProcessW with inheritance on would
  // hand them to the started program.
  (void)::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

std::error_code setExclusiveAddress(std::intptr_t handle) {
  // Without it another program's socket with SO_REUSEADDR could bind the same
  // port and take connections meant for ours.
  BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) == SOCKET_ERROR) {
    return {::WSAGetLastError(), std::system_category()};
  }
  return {};
}

std::intptr_t duplicateListener(std::intptr_t) {
  // None for now: one acceptor serves the port and its connections live on
  // its context. Whether a copy made in this process may wait on a second
  // context's completion port is untried.
  return -1;
}

void closeSocketHandle(std::intptr_t handle) {
  if (handle != -1) ::closesocket(static_cast<SOCKET>(handle));
}

}  // namespace ostrel::platform
