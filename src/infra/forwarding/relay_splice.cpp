// The relay's bytes moved with splice(2) through a pipe borrowed from a shared
// pool while they are in flight: they never enter user space. Linux only.
#include <fcntl.h>

#include <cerrno>

#include "infra/forwarding/pipe_pool.h"
#include "infra/forwarding/relay_pump.h"

namespace ostrel::infra::forwarding::pump {

namespace {

// Asked of every splice; the pipe's size is what limits a burst.
constexpr size_t kSpliceMax = static_cast<size_t>(PipePool::kGrownSize);
constexpr unsigned kSpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
constexpr size_t kDefaultPipeBytes = 64 * 1024;

struct SpliceCarrier {
  PipePool::Pipe pipe;
  size_t inFlight = 0;
  bool stalled = false;  // the destination made us wait during this burst

  static void prepare(tcp::socket& s) {
    // splice(2) must never block the thread. Sockets that already waited
    // once are non-blocking, which asio remembers without a system call.
    boost::system::error_code ec;
    if (!s.native_non_blocking()) s.native_non_blocking(true, ec);
  }

  // Splices until the source runs dry, the destination blocks, or the
  // stream ends.
  void carry(Lane<SpliceCarrier>& lane) {
    for (;;) {
      if (lane.yielded()) return;
      if (!pipe) {
        pipe = PipePool::shared().acquire();
        if (!pipe) return lane.finish(End::Stopped);
      }
      ssize_t n = ::splice(lane.from->native_handle(), nullptr, pipe.w, nullptr, kSpliceMax, kSpliceFlags);
      if (n == 0) return lane.finish(End::Eof);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return lane.waitReadable();
        return lane.finish(End::SourceBroke);
      }
      inFlight = static_cast<size_t>(n);
      lane.sawBytes();
      if (!drain(lane)) return;
      afterBurst(static_cast<size_t>(n));
    }
  }

  // Empties the pipe into the destination; false when it had to wait (a
  // callback carries on) or the direction ended.
  bool drain(Lane<SpliceCarrier>& lane) {
    while (inFlight > 0) {
      ssize_t m = ::splice(pipe.r, nullptr, lane.to->native_handle(), nullptr, inFlight, kSpliceFlags);
      if (m > 0) {
        inFlight -= static_cast<size_t>(m);
        lane.delivered(static_cast<size_t>(m));
        continue;
      }
      if (m < 0 && errno == EINTR) continue;
      if (m < 0 && errno == EAGAIN) {
        stalled = true;
        lane.to->async_wait(tcp::socket::wait_write, [this, &lane](boost::system::error_code ec) {
          if (ec) return lane.finish(End::Stopped);
          lane.sawBytes();
          if (!drain(lane)) return;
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

  // A burst that filled a default pipe means bulk data is queued: a larger
  // pipe moves it in fewer calls. One that had to wait for the destination
  // gives its larger pipe back.
  void afterBurst(size_t moved) {
    if (stalled) {
      stalled = false;
      PipePool::shared().shrink(pipe);
      return;
    }
    if (!pipe.grown && moved >= kDefaultPipeBytes) PipePool::shared().grow(pipe);
  }

  void release() {
    if (!pipe) return;
    if (inFlight == 0) {
      PipePool::shared().release(pipe);
    } else {
      PipePool::shared().discard(pipe);
    }
    pipe = {};
    inFlight = 0;
  }
};

}  // namespace

asio::awaitable<void> runLinkedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                                    bool bothWays, RelayLimits limits) {
  return runPump<SpliceCarrier>(client, upstream, counters, bothWays, limits);
}

void detachLinkedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                      std::unique_ptr<RelayOwner> owner, RelayLimits limits) {
  detachPump<SpliceCarrier>(client, upstream, counters, std::move(owner), limits);
}

const char* const kLinkedPumpName = "splice";

}  // namespace ostrel::infra::forwarding::pump
