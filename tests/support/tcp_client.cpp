/*
 * Wraps one blocking socket for tests. A handle_ of kNone means not connected, after a failed
 * connect or resetClose(); send and the looping receives then do nothing.
 */
#include "support/tcp_client.h"

#include "support/socket_ops.h"

namespace ostrel::testing {

TcpClient::TcpClient(const std::string& ip, uint16_t port, int timeoutMs) {
  handle_ = sock::connectTo(ip, port);
  if (handle_ != sock::kNone) sock::setReceiveTimeout(handle_, timeoutMs);
}

TcpClient::~TcpClient() { sock::closeHandle(handle_); }

void TcpClient::send(const std::string& bytes) {
  if (connected()) sock::sendAll(handle_, bytes);
}

std::string TcpClient::recvN(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (connected() && got < n) {
    const long r = sock::receiveSome(handle_, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

std::string TcpClient::recvAll(bool* reset) {
  std::string out;
  char buf[4096];
  // Set here because without a connection no receive runs to set it.
  if (reset) *reset = false;
  while (connected()) {
    const long r = sock::receiveSome(handle_, buf, sizeof buf, reset);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

bool TcpClient::closedByPeer() {
  char c;
  bool reset = false;
  // Takes one byte off the stream if data is waiting. A time-out is negative without a reset, so
  // it counts as still open.
  const long r = sock::receiveSome(handle_, &c, 1, &reset);
  return r == 0 || reset;
}

void TcpClient::shutdownWrite() { sock::shutdownSend(handle_); }

void TcpClient::resetClose() {
  if (!connected()) return;
  sock::lingerZero(handle_);
  sock::closeHandle(handle_);
  // Keeps the destructor from closing the same handle number again.
  handle_ = sock::kNone;
}

}  // namespace ostrel::testing
