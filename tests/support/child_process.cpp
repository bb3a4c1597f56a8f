// The parts of ChildProcess that are the same on every system: lines of
// output, run, and loopback ports through Asio.
#include "support/child_process.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <thread>

#include "support/child_process_os.h"

namespace ostrel::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

// Serves lines from `pending_` first and reads more only when it holds no complete one. With
// "ab\r\nc" buffered it returns "ab", then "c" once the output ends, then nullopt. An empty line
// comes back as an empty string, not as nullopt.
std::optional<std::string> ChildProcess::readLine() {
  for (;;) {
    if (const size_t nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (line.ends_with('\r')) line.pop_back();
      return line;
    }
    char buf[4096];
    // Without a pipe the output counts as ended.
    const size_t n = output_ == -1 ? 0 : os::readSome(output_, buf, sizeof buf);
    if (n == 0) {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, {});
    }
    pending_.append(buf, n);
  }
}

std::string ChildProcess::readAll() {
  // Starts with what readLine has read past its last line, so the two can be mixed without losing
  // bytes.
  std::string out = std::exchange(pending_, {});
  char buf[65536];
  while (output_ != -1) {
    const size_t n = os::readSome(output_, buf, sizeof buf);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  ChildProcess child(argv, ChildProcess::PipedOutput{}, extraEnv);
  if (!child.started()) return {};
  RunResult r;
  // Drain the output before waiting: a child blocked on a full pipe would never exit.
  r.out = child.readAll();
  r.status = child.wait();
  return r;
}

uint16_t freePort() {
  asio::io_context io;
  // Port 0 lets the system pick; the acceptor closes on return.
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

struct RefusingPort::Socket {
  // `io` must come before `socket`, which is built on it and has to be destroyed first.
  asio::io_context io;
  tcp::socket socket{io};
};

RefusingPort::RefusingPort() : socket_(std::make_unique<Socket>()) {
  // Without SO_REUSEADDR, which an acceptor would set: nobody may share it.
  socket_->socket.open(tcp::v4());
  socket_->socket.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  port_ = socket_->socket.local_endpoint().port();
}

// Defined here because unique_ptr needs the complete Socket to delete it.
RefusingPort::~RefusingPort() = default;

bool waitForPort(uint16_t port) {
  asio::io_context io;
  // 1000 tries, 10 ms apart, make up the 10 seconds.
  for (int i = 0; i < 1000; ++i) {
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace ostrel::testing
