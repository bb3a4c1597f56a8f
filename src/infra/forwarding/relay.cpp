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

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Asked of every splice; the pipe's size is what limits a burst.
constexpr size_t kSpliceMax = static_cast<size_t>(PipePool::kGrownSize);
constexpr unsigned kBurstsPerYield = 16;
constexpr unsigned kSpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
using Clock = std::chrono::steady_clock;
}  // namespace

PipePool::~PipePool() {
  for (Pipe p : idle_) closePipe(p);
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
  std::lock_guard lock(mu_);
  if (defaultSize_ == 0) defaultSize_ = ::fcntl(fds[1], F_GETPIPE_SZ);
  return {fds[0], fds[1], false};
}

bool PipePool::grow(Pipe& p) {
  if (!p || p.grown) return p.grown;
  size_t now = grown_.load(std::memory_order_relaxed);
  do {
    if (now >= grownBudget_) return false;
  } while (!grown_.compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
  if (::fcntl(p.w, F_SETPIPE_SZ, kGrownSize) < 0) {
    // Over the user's quota, say: the default size works too.
    grown_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  p.grown = true;
  return true;
}

void PipePool::shrink(Pipe& p) {
  if (!p.grown) return;
  int size;
  {
    std::lock_guard lock(mu_);
    size = defaultSize_;
  }
  if (size > 0 && ::fcntl(p.w, F_SETPIPE_SZ, size) < 0) {
    // Still holding bytes: it cannot shrink, so it must not go back grown.
    discard(p);
    p = {};
    return;
  }
  p.grown = false;
  grown_.fetch_sub(1, std::memory_order_relaxed);
}

void PipePool::release(Pipe p) {
  shrink(p);
  if (!p) return;
  {
    std::lock_guard lock(mu_);
    if (idle_.size() < keepIdle_) {
      idle_.push_back(p);
      return;
    }
  }
  closePipe(p);
}

void PipePool::discard(Pipe p) {
  if (p.grown) grown_.fetch_sub(1, std::memory_order_relaxed);
  closePipe(p);
}

void PipePool::closePipe(Pipe p) {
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

void resetAndClose(tcp::socket& s) {
  if (!s.is_open()) return;
  boost::system::error_code ec;
  s.set_option(asio::socket_base::linger(true, 0), ec);
  s.close(ec);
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
  // How a direction ended, which decides what its peers are told.
  enum class End {
    Eof,         // the source ended its stream: half-close the destination
    SourceBroke, // reading failed (a reset): reset the destination
    DestBroke,   // writing failed (a reset): reset the source
    Stopped,     // a wait was cancelled (closed by the owner, or the idle limit)
  };

  struct Direction {
    Pump* pump;
    tcp::socket* from;
    tcp::socket* to;
    std::atomic<uint64_t>* counter;
    PipePool::Pipe pipe;
    size_t inFlight = 0;
    unsigned bursts = 0;
    bool done = false;
    bool stalled = false;  // the destination made us wait during this burst

    void waitReadable() {
      giveBackPipe();
      from->async_wait(tcp::socket::wait_read, [this](boost::system::error_code ec) {
        if (ec) return finish(End::Stopped);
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
          if (!pipe) return finish(End::Stopped);
        }
        ssize_t n = ::splice(from->native_handle(), nullptr, pipe.w, nullptr, kSpliceMax, kSpliceFlags);
        if (n == 0) return finish(End::Eof);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN) return waitReadable();
          return finish(End::SourceBroke);
        }
        inFlight = static_cast<size_t>(n);
        pump->sawBytes();
        if (!drain()) return;
        afterBurst(static_cast<size_t>(n));
      }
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
          stalled = true;
          to->async_wait(tcp::socket::wait_write, [this](boost::system::error_code ec) {
            if (ec) return finish(End::Stopped);
            pump->sawBytes();
            if (!drain()) return;
            afterBurst(0);
            move();
          });
          return false;
        }
        finish(End::DestBroke);
        return false;
      }
      return true;
    }

    void giveBackPipe() {
      if (!pipe) return;
      if (inFlight == 0) {
        PipePool::shared().release(pipe);
      } else {
        PipePool::shared().discard(pipe);
      }
      pipe = {};
      inFlight = 0;
    }

    void finish(End how) {
      giveBackPipe();
      switch (how) {
        case End::Eof:
        case End::Stopped: closeWrite(*to); break;
        case End::SourceBroke: resetAndClose(*to); break;
        case End::DestBroke: resetAndClose(*from); break;
      }
      done = true;
      pump->directionDone();
    }
  };

  // `onAllDone` is posted to the sockets' executor once every direction has ended.
  Pump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, bool bothWays, RelayLimits limits,
       std::function<void()> onAllDone)
      : up_{this, &client, &upstream, counters ? &counters->up : nullptr, {}},
        down_{this, &upstream, &client, counters ? &counters->down : nullptr, {}},
        pending_(bothWays ? 2 : 1),
        halfOpenIdle_(bothWays ? limits.halfOpenIdle : std::chrono::milliseconds(0)),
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
  static constexpr size_t kDefaultPipeBytes = 64 * 1024;

  void sawBytes() {
    if (idle_) lastByte_ = Clock::now();
  }

  void directionDone() {
    if (--pending_ == 0) {
      // NOTE: the cancelled timer's handler is queued before onAllDone, which
      // destroys this pump, so it still finds the pump alive.
      if (idle_) idle_->cancel();
      // Posted, never run here: whoever waits destroys this pump at once.
      asio::post(down_.from->get_executor(), std::move(onAllDone_));
      return;
    }
    if (halfOpenIdle_.count() > 0) {
      lastByte_ = Clock::now();
      idle_ = std::make_unique<asio::steady_timer>(down_.from->get_executor());
      armIdle();
    }
  }

  void armIdle() {
    idle_->expires_at(lastByte_ + halfOpenIdle_);
    idle_->async_wait([this](boost::system::error_code ec) {
      if (ec || pending_ == 0) return;
      if (Clock::now() - lastByte_ < halfOpenIdle_) return armIdle();
      // The remaining direction's waits end and it finishes as stopped.
      boost::system::error_code ignored;
      if (up_.from->is_open()) up_.from->cancel(ignored);
      if (down_.from->is_open()) down_.from->cancel(ignored);
    });
  }

  Direction up_;
  Direction down_;
  int pending_;
  std::chrono::milliseconds halfOpenIdle_;
  std::unique_ptr<asio::steady_timer> idle_;  // only while half-open
  Clock::time_point lastByte_{};
  std::function<void()> onAllDone_;
};

asio::awaitable<void> runPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, bool bothWays,
                              RelayLimits limits) {
  asio::steady_timer allDone(client.get_executor(), asio::steady_timer::time_point::max());
  bool done = false;
  Pump pump(client, upstream, counters, bothWays, limits, [&done, &allDone] {
    done = true;
    allDone.cancel();
  });
  pump.start();
  if (!done) co_await allDone.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A pump that owns itself and the tunnel it relays.
struct DetachedRelay {
  DetachedRelay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, std::unique_ptr<RelayOwner> o,
                RelayLimits limits)
      : owner(std::move(o)), pump(client, upstream, counters, true, limits, [this] { delete this; }) {}
  std::unique_ptr<RelayOwner> owner;  // destroyed after the pump stopped touching the sockets
  Pump pump;
};

}  // namespace

asio::awaitable<void> copyStream(tcp::socket& from, tcp::socket& to, RelayCounters* counters) {
  // One way: the "down" direction of a pump whose client is `to`.
  return runPump(to, from, counters, /*bothWays=*/false, RelayLimits{});
}

asio::awaitable<void> relay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, RelayLimits limits) {
  return runPump(client, upstream, counters, /*bothWays=*/true, limits);
}

void detachRelay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                 std::unique_ptr<RelayOwner> owner, RelayLimits limits) {
  auto* relay = new DetachedRelay(client, upstream, counters, std::move(owner), limits);
  relay->pump.start();
}

}  // namespace ostrel::infra::forwarding
