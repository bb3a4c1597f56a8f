// The relay's bytes copied through a buffer borrowed from a shared pool while
// they are in flight. Built on every system; the only pump on Windows, which
// has no splice.
#include <boost/asio/write.hpp>

#include "infra/forwarding/buffer_pool.h"
#include "infra/forwarding/relay_pump.h"

namespace ostrel::infra::forwarding::pump {

namespace {

bool wouldBlock(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

struct BufferCarrier {
  BufferPool::Buffer buffer;
  size_t begin = 0;  // the bytes in flight are [begin, end)
  size_t end = 0;

  static void prepare(tcp::socket& s) {
    // Reads and writes are tried at once and must never block the thread;
    // only a would-block makes a direction wait.
    boost::system::error_code ec;
    if (!s.non_blocking()) s.non_blocking(true, ec);
  }

  bool borrow() {
    if (!buffer) buffer = BufferPool::shared().acquire();
    return static_cast<bool>(buffer);
  }

  Step fill(tcp::socket& from) {
    for (;;) {
      boost::system::error_code ec;
      const size_t n = from.read_some(asio::buffer(buffer.bytes.get(), buffer.size), ec);
      if (!ec) {
        begin = 0;
        end = n;
        return {Step::Done, n};
      }
      if (ec == asio::error::interrupted) continue;
      if (wouldBlock(ec)) return {Step::Waits};
      return {ec == asio::error::eof ? Step::Ended : Step::Broke};
    }
  }

  Step flush(tcp::socket& to) {
    size_t put = 0;
    while (begin < end) {
      boost::system::error_code ec;
      const size_t m = to.write_some(inFlight(), ec);
      begin += m;
      put += m;
      if (!ec || ec == asio::error::interrupted) continue;
      return {wouldBlock(ec) ? Step::Waits : Step::Broke, put};
    }
    return {Step::Done, put};
  }

  // The rest goes as one asynchronous write: it is how both back ends wait
  // for room (IOCP has no wait for writability of its own).
  template <typename Then>
  void awaitRoom(tcp::socket& to, Then then) {
    asio::async_write(to, inFlight(), [this, then = std::move(then)](boost::system::error_code ec, size_t put) mutable {
      begin += put;
      then(ec, put);
    });
  }

  size_t capacity() const { return buffer.size; }
  bool grown() const { return buffer.grown(); }
  void grow() { BufferPool::shared().grow(buffer); }
  void shrink() { BufferPool::shared().shrink(buffer); }

  void release() {
    BufferPool::shared().release(std::move(buffer));
    buffer = {};
    begin = end = 0;
  }

 private:
  asio::const_buffer inFlight() const { return asio::buffer(buffer.bytes.get() + begin, end - begin); }
};

}  // namespace

asio::awaitable<void> runLinkedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                                    bool bothWays, RelayLimits limits) {
  return runPump<BufferCarrier>(client, upstream, counters, bothWays, limits);
}

void detachLinkedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                      std::unique_ptr<RelayOwner> owner, RelayLimits limits) {
  detachPump<BufferCarrier>(client, upstream, counters, std::move(owner), limits);
}

const char* const kLinkedPumpName = "portable";

}  // namespace ostrel::infra::forwarding::pump
