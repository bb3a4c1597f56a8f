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
  bool stalled = false;  // the destination made us wait during this burst

  static void prepare(tcp::socket& s) {
    // Reads and writes are tried at once and must never block the thread;
    // only a would-block makes a direction wait.
    boost::system::error_code ec;
    if (!s.non_blocking()) s.non_blocking(true, ec);
  }

  // Copies until the source runs dry, the destination blocks, or the stream
  // ends.
  void carry(Lane<BufferCarrier>& lane) {
    for (;;) {
      if (lane.yielded()) return;
      if (!buffer) {
        buffer = BufferPool::shared().acquire();
        if (!buffer) return lane.finish(End::Stopped);
      }
      boost::system::error_code ec;
      const size_t n = lane.from->read_some(asio::buffer(buffer.bytes.get(), buffer.size), ec);
      if (wouldBlock(ec)) return lane.waitReadable();
      if (ec == asio::error::interrupted) continue;
      if (ec == asio::error::eof) return lane.finish(End::Eof);
      if (ec) return lane.finish(End::SourceBroke);
      begin = 0;
      end = n;
      lane.sawBytes();
      if (!drain(lane)) return;
      afterBurst(n);
    }
  }

  // Writes the bytes in flight; false when the destination made it wait (a
  // callback carries on) or the direction ended.
  bool drain(Lane<BufferCarrier>& lane) {
    while (begin < end) {
      boost::system::error_code ec;
      const size_t m = lane.to->write_some(inFlight(), ec);
      if (!ec) {
        wrote(lane, m);
        continue;
      }
      if (ec == asio::error::interrupted) continue;
      if (wouldBlock(ec)) {
        stalled = true;
        // The rest goes as one asynchronous write: it is how both back ends
        // wait for room (IOCP has no wait for writability of its own).
        asio::async_write(*lane.to, inFlight(), [this, &lane](boost::system::error_code wec, size_t put) {
          wrote(lane, put);
          if (wec) return lane.finish(stoppedHere(wec) ? End::Stopped : End::DestBroke);
          lane.sawBytes();
          afterBurst(0);
          carry(lane);
        });
        return false;
      }
      lane.finish(End::DestBroke);
      return false;
    }
    return true;
  }

  // A read that filled the buffer means bulk data is queued: a larger buffer
  // moves it in fewer calls. One that had to wait for the destination gives
  // its larger buffer back.
  void afterBurst(size_t moved) {
    if (stalled) {
      stalled = false;
      BufferPool::shared().shrink(buffer);
      return;
    }
    if (!buffer.grown() && moved == buffer.size) BufferPool::shared().grow(buffer);
  }

  asio::const_buffer inFlight() const { return asio::buffer(buffer.bytes.get() + begin, end - begin); }

  void wrote(Lane<BufferCarrier>& lane, size_t n) {
    begin += n;
    lane.delivered(n);
  }

  void release() {
    BufferPool::shared().release(std::move(buffer));
    buffer = {};
    begin = end = 0;
    stalled = false;
  }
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
