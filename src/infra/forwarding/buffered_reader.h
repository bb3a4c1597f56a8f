#pragma once
// The client connection's read-ahead buffer: handshakes are parsed from it, and
// whatever it holds when the handshake ends is forwarded before anything else,
// so no byte read ahead is lost. Its memory is returned once it runs empty
// after the handshake.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace ostrel::infra::forwarding {

class BufferedReader {
 public:
  static constexpr size_t kReadSize = 4096;

  BufferedReader(boost::asio::ip::tcp::socket& sock, size_t limit) : sock_(sock), limit_(limit) {}

  // Reads until at least `n` bytes are buffered (n <= limit).
  boost::asio::awaitable<Result<void>> fill(size_t n);

  std::span<const uint8_t> data() const { return {buf_.data() + begin_, buf_.size() - begin_}; }
  size_t size() const { return buf_.size() - begin_; }
  void consume(size_t n);
  // Frees the buffer's memory; only valid when it is empty.
  void release();

 private:
  boost::asio::ip::tcp::socket& sock_;
  size_t limit_;
  std::vector<uint8_t> buf_;
  size_t begin_ = 0;
};

}  // namespace ostrel::infra::forwarding
