#pragma once
// A blocking TCP client for tests, with a receive time-out so a fault shows as
// a failed expectation instead of a hung test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::testing {

class TcpClient {
 public:
  TcpClient(const std::string& ip, uint16_t port, int timeoutMs = 5000);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connected() const { return handle_ != -1; }
  void send(const std::string& bytes);
  // Exactly n bytes, or fewer when the peer closed or the time-out passed.
  std::string recvN(size_t n);
  // Everything until the peer closes (or the time-out passes). `reset` tells
  // whether the stream ended with a reset rather than its end.
  std::string recvAll(bool* reset = nullptr);
  // True when the peer has closed: a read returns end of stream (or reset).
  bool closedByPeer();
  void shutdownWrite();
  // Closes with a reset (linger 0) instead of an orderly end.
  void resetClose();

 private:
  std::intptr_t handle_ = -1;  // see support/socket_ops.h
};

// The number of open descriptors (Windows: handles of any kind), and of open
// sockets, of this process.
size_t openFdCount();
size_t openSocketCount();
std::vector<std::intptr_t> openSockets();
// This process's sockets that a program it starts would inherit. On Windows
// the one Asio opens for each posted accept is left out (it is not bound yet):
// no code of ours can reach it before a connection lands in it, so programs
// are started with an explicit handle list instead.
std::vector<std::intptr_t> inheritableSockets();

}  // namespace ostrel::testing
