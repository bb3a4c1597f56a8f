#pragma once
// Sockets set up the way the forwarding engine needs them. `handle` is a
// socket's native handle (what an Asio socket's native_handle() returns).
#include <cstdint>
#include <system_error>

namespace ostrel::platform {

// Keeps the socket out of every program this process starts (a browser, the
// updater): an inherited copy would hold its connection or its port open after
// we close ours. Call right after the socket is opened or accepted.
void makeNotInheritable(std::intptr_t handle);

// Before bind: the socket takes its port alone, so no other socket can take
// a port it holds, while a port whose earlier connections still wait in
// TIME_WAIT can be bound again.
std::error_code setExclusiveAddress(std::intptr_t handle);

// A second, not inheritable handle of a listening socket for another thread's
// acceptor, or -1 when there is none (one acceptor then serves the port).
std::intptr_t duplicateListener(std::intptr_t handle);

// Closes a handle that no Asio object has taken.
void closeSocketHandle(std::intptr_t handle);

}  // namespace ostrel::platform
