#pragma once
// Blocking TCP sockets for the test peers (TcpClient, ScriptedGateway): the
// one part of them that differs between systems, so that the peers themselves
// are the same code everywhere. They stay on plain sockets and threads, apart
// from the Asio of the code under test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::testing::sock {

// A descriptor on Linux, a SOCKET on Windows; kNone for none.
using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

// Connected to ip:port (IPv4 or IPv6 text), or kNone.
Handle connectTo(const std::string& ip, uint16_t port);
// Listening on the loopback address, port chosen by the system; kNone when
// that fails.
Handle listenOnLoopback(bool ipv6, uint16_t& port);
// The next connection; kNone once the listener fails.
Handle acceptFrom(Handle listener);

// Each receive gives up after `ms` without data.
void setReceiveTimeout(Handle h, int ms);
// Bytes received (> 0), 0 at the end of the stream, < 0 on an error or a
// time-out; `reset` (when given) tells whether the error was a reset.
long receiveSome(Handle h, char* buf, size_t n, bool* reset = nullptr);
// Sends everything, or stops at the first failure.
void sendAll(Handle h, std::string_view bytes);

void shutdownSend(Handle h);
// Ends both directions; a receive blocked on `h` in another thread returns.
void shutdownBoth(Handle h);
// The close that follows sends a reset instead of an orderly end.
void lingerZero(Handle h);
void closeHandle(Handle h);

}  // namespace ostrel::testing::sock
