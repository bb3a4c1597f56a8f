/*
 * Keeps unread bytes in one vector behind a start offset. fill appends from the socket, data shows
 * what is unread, and consume moves the offset forward. The next fill that has to read shifts the
 * rest to the front, so spans taken from data must not be used across it.
 */
#include "infra/forwarding/buffered_reader.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "infra/forwarding/io_error.h"

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;

asio::awaitable<Result<void>> BufferedReader::fill(size_t n) {
  while (size() < n) {
    // Past this check at least one byte of room is left; without it a full buffer would ask for 0
    // bytes and loop forever.
    if (n > limit_) co_return Error("request too large");
    if (begin_ > 0) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(begin_));
      begin_ = 0;
    }
    const size_t have = buf_.size();
    // Reads ahead up to the limit: with a limit of 8192, 6000 bytes held and n = 6001, it asks for
    // 2192.
    const size_t want = std::min(limit_ - have, std::max(kReadSize, n - have));
    if (buf_.capacity() < have + want) buf_.reserve(std::max(kReadSize, have + want));
    buf_.resize(have + want);
    auto [ec, got] = co_await sock_.async_read_some(asio::buffer(buf_.data() + have, want),
                                                    asio::as_tuple(asio::use_awaitable));
    // Trimmed before the error check, so a failed read leaves no filler bytes that look received.
    buf_.resize(have + got);
    if (ec) co_return ioError(ec);
  }
  co_return Result<void>{};
}

// Moves no bytes; once all are consumed the buffer is reset but keeps its capacity for the next
// read.
void BufferedReader::consume(size_t n) {
  begin_ += n;
  if (begin_ >= buf_.size()) {
    buf_.clear();
    begin_ = 0;
  }
}

void BufferedReader::release() {
  // clear() would keep the capacity; swapping with a temporary gives the memory back.
  std::vector<uint8_t>().swap(buf_);
  begin_ = 0;
}

}  // namespace ostrel::infra::forwarding
