#include "infra/forwarding/relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <functional>
#include <memory>

namespace ostrel::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Larger pipes move more per system call; pages are only used while data sits in them.
constexpr int kPipeSize = 1024 * 1024;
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

// Moves the bytes of one or both directions of a tunnel with splice(2).
//
// NOTE: deliberately a small callback-driven object rather than a coroutine per
// direction: an idle tunnel then costs two pending waits and this struct
// (a few hundred bytes), where coroutine frames cost several kilobytes, and a
// relay must hold thousands of idle tunnels. All callbacks run on the sockets'
// executor, which never runs two handlers at once.
class Pump {
 public:
  struct Direction {
    Pump* pump;
    tcp::socket* from;
    tcp::socket* to;
    std::atomic<uint64_t>* counter;
    PipePool::Pipe pipe;
    size_t inFlight = 0;
    unsigned bursts = 0;
    bool done = false;

    void waitReadable() {
      giveBackPipe();
      from->async_wait(tcp::socket::wait_read, [this](boost::system::error_code ec) {
        if (ec) return finish();
        move();
      });
    }

    // Splices until the source runs dry, the destination blocks, or the
    // stream ends.
    void move() {
      for (;;) {
        if (++bursts % kBurstsPerYield == 0) {
          // A source that never runs dry must not starve this thread's other tunnels.
          asio::post(from->get_executor(), [this] { move(); });
          return;
        }
        if (!pipe) {
          pipe = PipePool::shared().acquire();
          if (!pipe) return finish();
        }
        ssize_t n = ::splice(from->native_handle(), nullptr, pipe.w, nullptr, kPipeSize, kSpliceFlags);
        if (n == 0) return finish();
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN) return waitReadable();
          return finish();
        }
        inFlight = static_cast<size_t>(n);
        if (!drain()) return;
      }
    }

    // Empties the pipe into the destination; false when it had to wait (a
    // callback carries on) or the direction ended.
    bool drain() {
      while (inFlight > 0) {
        ssize_t m = ::splice(pipe.r, nullptr, to->native_handle(), nullptr, inFlight, kSpliceFlags);
        if (m > 0) {
          inFlight -= static_cast<size_t>(m);
          if (counter) counter->fetch_add(static_cast<uint64_t>(m), std::memory_order_relaxed);
          continue;
        }
        if (m < 0 && errno == EINTR) continue;
        if (m < 0 && errno == EAGAIN) {
          to->async_wait(tcp::socket::wait_write, [this](boost::system::error_code ec) {
            if (ec) return finish();
            if (drain()) move();
          });
          return false;
        }
        finish();
        return false;
      }
      return true;
    }

    void giveBackPipe() {
      if (!pipe) return;
      if (inFlight == 0) {
        PipePool::shared().release(pipe);
      } else {
        PipePool::discard(pipe);
      }
      pipe = {};
      inFlight = 0;
    }

    void finish() {
      giveBackPipe();
      closeWrite(*to);
      done = true;
      pump->directionDone();
    }
  };

  // `onAllDone` is posted to the sockets' executor once every direction has ended.
  Pump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, bool bothWays,
       std::function<void()> onAllDone)
      : up_{this, &client, &upstream, counters ? &counters->up : nullptr, {}},
        down_{this, &upstream, &client, counters ? &counters->down : nullptr, {}},
        pending_(bothWays ? 2 : 1),
        onAllDone_(std::move(onAllDone)) {
    up_.done = !bothWays;
    // splice(2) must never block the thread. Sockets that already waited
    // once are non-blocking, which asio remembers without a system call.
    boost::system::error_code ec;
    if (!client.native_non_blocking()) client.native_non_blocking(true, ec);
    if (!upstream.native_non_blocking()) upstream.native_non_blocking(true, ec);
  }

  void start() {
    if (!up_.done) up_.waitReadable();
    down_.waitReadable();
  }

 private:
  void directionDone() {
    // Posted, never run here: whoever waits destroys this pump at once.
    if (--pending_ == 0) asio::post(down_.from->get_executor(), std::move(onAllDone_));
  }

  Direction up_;
  Direction down_;
  int pending_;
  std::function<void()> onAllDone_;
};

asio::awaitable<void> runPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, bool bothWays) {
  asio::steady_timer allDone(client.get_executor(), asio::steady_timer::time_point::max());
  bool done = false;
  Pump pump(client, upstream, counters, bothWays, [&done, &allDone] {
    done = true;
    allDone.cancel();
  });
  pump.start();
  if (!done) co_await allDone.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A pump that owns itself and the tunnel it relays.
struct DetachedRelay {
  DetachedRelay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, std::unique_ptr<RelayOwner> o)
      : owner(std::move(o)), pump(client, upstream, counters, true, [this] { delete this; }) {}
  std::unique_ptr<RelayOwner> owner;  // destroyed after the pump stopped touching the sockets
  Pump pump;
};

}  // namespace

asio::awaitable<void> copyStream(tcp::socket& from, tcp::socket& to, RelayCounters* counters) {
  // One way: the "down" direction of a pump whose client is `to`.
  return runPump(to, from, counters, /*bothWays=*/false);
}

asio::awaitable<void> relay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters) {
  return runPump(client, upstream, counters, /*bothWays=*/true);
}

void detachRelay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                 std::unique_ptr<RelayOwner> owner) {
  auto* relay = new DetachedRelay(client, upstream, counters, std::move(owner));
  relay->pump.start();
}

}  // namespace ostrel::forwarding
