#pragma once
// The calls socket_ops.cpp makes of the one implementation per system, with
// addresses as Asio's endpoints hold them (a sockaddr of either family).
#include <cstddef>

#include "support/socket_ops.h"

namespace ostrel::testing::sock::os {

// A stream socket of `family` (AF_INET or AF_INET6) that programs the test
// starts do not inherit; kNone when that fails.
Handle openStream(int family);
bool connectTo(Handle h, const void* address, size_t size);
// Bound to `address` and listening.
bool bindAndListen(Handle h, const void* address, size_t size);
// The address `h` is bound to, into `address` (room for `size` bytes); its
// length back in `size`.
bool localAddress(Handle h, void* address, size_t& size);
// Bytes sent (> 0), or <= 0 on a failure; a peer that has gone never ends
// the process.
long sendSome(Handle h, const char* data, size_t n);

}  // namespace ostrel::testing::sock::os
