#include "infra/forwarding/relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>

namespace ostrel::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Larger pipes move more per system call; pages are only used while data sits in them.
constexpr int kPipeSize = 256 * 1024;
constexpr unsigned kBurstsPerYield = 16;
constexpr unsigned kSpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
}  // namespace

PipePool::~PipePool() {
  for (Pipe p : idle_) discard(p);
}

PipePool::Pipe PipePool::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      Pipe p = idle_.back();
      idle_.pop_back();
      return p;
    }
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  (void)::fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);  // best effort: the default size works too
  return {fds[0], fds[1]};
}

void PipePool::release(Pipe p) {
  {
    std::lock_guard lock(mu_);
    if (idle_.size() < keepIdle_) {
      idle_.push_back(p);
      return;
    }
  }
  discard(p);
}

void PipePool::discard(Pipe p) {
  if (p.r >= 0) ::close(p.r);
  if (p.w >= 0) ::close(p.w);
}

PipePool& PipePool::shared() {
  static PipePool pool;
  return pool;
}

void closeWrite(tcp::socket& s) {
  boost::system::error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) s.close(ec);
}

namespace {

// Holds a borrowed pipe and how many bytes sit in it.
struct BorrowedPipe {
  PipePool::Pipe pipe;
  size_t inFlight = 0;
  ~BorrowedPipe() { giveBack(); }
  void giveBack() {
    if (!pipe) return;
    if (inFlight == 0) {
      PipePool::shared().release(pipe);
    } else {
      PipePool::discard(pipe);
    }
    pipe = {};
    inFlight = 0;
  }
};

}  // namespace

asio::awaitable<void> copyStream(tcp::socket& from, tcp::socket& to, std::atomic<uint64_t>* counter) {
  BorrowedPipe bp;
  unsigned sinceYield = 0;
  // Wait before borrowing a pipe, so an idle tunnel never holds one.
  bool wait = true;
  for (;;) {
    if (wait) {
      bp.giveBack();
      auto [ec] = co_await from.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      wait = false;
    } else if (++sinceYield == kBurstsPerYield) {
      // A source that never runs dry must not starve the other connections of this thread.
      sinceYield = 0;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    if (!bp.pipe) {
      bp.pipe = PipePool::shared().acquire();
      if (!bp.pipe) break;
    }
    ssize_t n = ::splice(from.native_handle(), nullptr, bp.pipe.w, nullptr, kPipeSize, kSpliceFlags);
    if (n == 0) break;  // end of stream
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) break;
      wait = true;
      continue;
    }
    bp.inFlight = static_cast<size_t>(n);
    bool failed = false;
    while (bp.inFlight > 0) {
      ssize_t m = ::splice(bp.pipe.r, nullptr, to.native_handle(), nullptr, bp.inFlight, kSpliceFlags);
      if (m > 0) {
        bp.inFlight -= static_cast<size_t>(m);
        if (counter) counter->fetch_add(static_cast<uint64_t>(m), std::memory_order_relaxed);
        continue;
      }
      if (m < 0 && errno == EINTR) continue;
      if (m < 0 && errno == EAGAIN) {
        auto [ec] = co_await to.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
        if (!ec) continue;
      }
      failed = true;
      break;
    }
    if (failed) break;
  }
  bp.giveBack();
  closeWrite(to);
}

asio::awaitable<void> relay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters) {
  using namespace asio::experimental::awaitable_operators;
  boost::system::error_code ec;
  client.native_non_blocking(true, ec);
  upstream.native_non_blocking(true, ec);
  co_await (copyStream(client, upstream, counters ? &counters->up : nullptr) &&
            copyStream(upstream, client, counters ? &counters->down : nullptr));
}

}  // namespace ostrel::forwarding
