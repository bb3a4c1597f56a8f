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

  static void prepare(tcp::socket& s) {
    // splice(2) must never block the thread. Sockets that already waited
    // once are non-blocking, which asio remembers without a system call.
    boost::system::error_code ec;
    if (!s.native_non_blocking()) s.native_non_blocking(true, ec);
  }

  bool borrow() {
    if (!pipe) pipe = PipePool::shared().acquire();
    return static_cast<bool>(pipe);
  }

  Step fill(tcp::socket& from) {
    for (;;) {
      const ssize_t n = ::splice(from.native_handle(), nullptr, pipe.w, nullptr, kSpliceMax, kSpliceFlags);
      if (n > 0) {
        inFlight = static_cast<size_t>(n);
        return {Step::Done, inFlight};
      }
      if (n == 0) return {Step::Ended};
      if (errno == EINTR) continue;
      return {errno == EAGAIN ? Step::Waits : Step::Broke};
    }
  }

  Step flush(tcp::socket& to) {
    size_t put = 0;
    while (inFlight > 0) {
      const ssize_t m = ::splice(pipe.r, nullptr, to.native_handle(), nullptr, inFlight, kSpliceFlags);
      if (m > 0) {
        inFlight -= static_cast<size_t>(m);
        put += static_cast<size_t>(m);
        continue;
      }
      if (m < 0 && errno == EINTR) continue;
      return {m < 0 && errno == EAGAIN ? Step::Waits : Step::Broke, put};
    }
    return {Step::Done, put};
  }

  template <typename Then>
  void awaitRoom(tcp::socket& to, Then then) {
    to.async_wait(tcp::socket::wait_write, [then = std::move(then)](boost::system::error_code ec) mutable {
      then(ec, 0);
    });
  }

  size_t capacity() const { return pipe.grown ? static_cast<size_t>(PipePool::kGrownSize) : kDefaultPipeBytes; }
  bool grown() const { return pipe.grown; }
  void grow() { PipePool::shared().grow(pipe); }
  void shrink() { PipePool::shared().shrink(pipe); }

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
