#pragma once
// The relay's pump, shared by both ways of carrying the bytes: it moves each
// direction's bytes in bursts whenever its source is readable, waits for a
// destination that has no room, passes ends and resets on, and applies the
// half-open idle limit. A carrier does the system calls of a burst and lends
// what holds it while it is in flight: relay_splice.cpp (a pooled pipe, Linux)
// or relay_portable.cpp (a pooled buffer, every system). The build links one
// of them.
//
// NOTE: deliberately a small callback-driven object rather than a coroutine per
// direction: an idle tunnel then costs two pending waits and this object
// (a few hundred bytes), where coroutine frames cost several kilobytes, and a
// relay must hold thousands of idle tunnels. All callbacks run on the sockets'
// executor, which never runs two handlers at once.
//
// Readability is awaited with async_wait(wait_read) on both of Asio's back
// ends: epoll readiness on Linux, and on Windows (IOCP) Asio issues a zero-byte
// overlapped WSARecv for it. An async_read_some with an empty buffer would not
// wait at all: Asio completes it at once on both back ends.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "infra/forwarding/relay.h"

namespace ostrel::infra::forwarding::pump {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How a direction ended, which decides what its peers are told.
enum class End {
  Eof,          // the source ended its stream: half-close the destination
  SourceBroke,  // reading failed (a reset): reset the destination
  DestBroke,    // writing failed (a reset): reset the source
  Stopped,      // a wait was cancelled (closed by the owner, or the idle limit)
};

// True when an operation ended because this side cancelled it or closed its
// socket, rather than because the peer broke the connection.
inline bool stoppedHere(const boost::system::error_code& ec) {
  return ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor;
}

template <typename Carrier>
class Pump;

// What a carrier's step did, and how many bytes it moved.
struct Step {
  enum Kind {
    Done,   // fill: bytes taken in; flush: every byte in flight delivered
    Waits,  // fill: the source has nothing now; flush: no room for the rest
    Ended,  // fill: the source ended its stream
    Broke,  // the connection failed (a reset)
  };
  Kind kind;
  size_t bytes = 0;
};

// One direction of a tunnel: bursts of bytes from `from` to `to`, each in
// what its carrier borrows for it. The carrier provides
//   static void prepare(tcp::socket&);  // once per socket, before any burst
//   bool borrow();                     // something to hold a burst; false when none can be had
//   Step fill(tcp::socket& from);      // a burst from the source, without blocking
//   Step flush(tcp::socket& to);       // the burst to the destination, as far as it takes it now
//   void awaitRoom(tcp::socket& to, F then);  // then(error, bytes delivered meanwhile) once
//                                             // the destination may take more
//   size_t capacity(); bool grown(); void grow(); void shrink();  // a larger carrier for bulk data
//   void release();                    // gives back what it borrowed, bytes in it or not
template <typename Carrier>
struct Lane {
  Pump<Carrier>* pump;
  tcp::socket* from;
  tcp::socket* to;
  std::atomic<uint64_t>* counter;
  Carrier carrier{};
  unsigned bursts = 0;
  bool stalled = false;  // the destination made us wait during this burst
  bool done = false;

  static constexpr unsigned kBurstsPerYield = 16;

  void waitReadable() {
    carrier.release();
    from->async_wait(tcp::socket::wait_read, [this](boost::system::error_code ec) {
      if (stoppedHere(ec)) return finish(End::Stopped);
      // On Windows the zero-byte read itself reports a reset.
      if (ec) return finish(End::SourceBroke);
      carry();
    });
  }

  // Moves bursts until the source runs dry, the destination makes it wait,
  // or the stream ends.
  void carry() {
    for (;;) {
      if (++bursts % kBurstsPerYield == 0) {
        // A source that never runs dry must not starve this thread's other tunnels.
        asio::post(from->get_executor(), [this] { carry(); });
        return;
      }
      if (!carrier.borrow()) return finish(End::Stopped);
      const Step got = carrier.fill(*from);
      if (got.kind == Step::Waits) return waitReadable();
      if (got.kind == Step::Ended) return finish(End::Eof);
      if (got.kind == Step::Broke) return finish(End::SourceBroke);
      pump->sawBytes();
      if (!drain()) return;
      afterBurst(got.bytes);
    }
  }

  // Delivers the burst; false when the destination made it wait (the wait
  // carries on) or the direction ended.
  bool drain() {
    const Step put = carrier.flush(*to);
    delivered(put.bytes);
    if (put.kind == Step::Done) return true;
    if (put.kind != Step::Waits) {
      finish(End::DestBroke);
      return false;
    }
    stalled = true;
    carrier.awaitRoom(*to, [this](boost::system::error_code ec, size_t bytes) {
      delivered(bytes);
      if (ec) return finish(stoppedHere(ec) ? End::Stopped : End::DestBroke);
      pump->sawBytes();
      if (!drain()) return;
      afterBurst(0);
      carry();
    });
    return false;
  }

  // A burst that filled the carrier means bulk data is queued: a larger one
  // moves it in fewer calls. One that had to wait for the destination gives
  // its larger one back.
  void afterBurst(size_t moved) {
    if (stalled) {
      stalled = false;
      carrier.shrink();
      return;
    }
    if (!carrier.grown() && moved >= carrier.capacity()) carrier.grow();
  }

  void delivered(size_t n) {
    if (counter && n > 0) counter->fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
  }

  void finish(End how) {
    carrier.release();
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

template <typename Carrier>
class Pump {
 public:
  // `onAllDone` is posted to the sockets' executor once every direction has ended.
  Pump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, bool bothWays, RelayLimits limits,
       std::function<void()> onAllDone)
      : up_{this, &client, &upstream, counters ? &counters->up : nullptr},
        down_{this, &upstream, &client, counters ? &counters->down : nullptr},
        pending_(bothWays ? 2 : 1),
        halfOpenIdle_(bothWays ? limits.halfOpenIdle : std::chrono::milliseconds(0)),
        onAllDone_(std::move(onAllDone)) {
    up_.done = !bothWays;
    Carrier::prepare(client);
    Carrier::prepare(upstream);
  }

  void start() {
    if (!up_.done) up_.waitReadable();
    down_.waitReadable();
  }

 private:
  friend struct Lane<Carrier>;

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

  Lane<Carrier> up_;
  Lane<Carrier> down_;
  int pending_;
  std::chrono::milliseconds halfOpenIdle_;
  std::unique_ptr<asio::steady_timer> idle_;  // only while half-open
  Clock::time_point lastByte_{};
  std::function<void()> onAllDone_;
};

// Runs a pump in the calling coroutine until every direction has ended.
template <typename Carrier>
asio::awaitable<void> runPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, bool bothWays,
                              RelayLimits limits) {
  asio::steady_timer allDone(client.get_executor(), asio::steady_timer::time_point::max());
  bool done = false;
  Pump<Carrier> pump(client, upstream, counters, bothWays, limits, [&done, &allDone] {
    done = true;
    allDone.cancel();
  });
  pump.start();
  if (!done) co_await allDone.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A pump that owns itself and the tunnel it relays.
template <typename Carrier>
struct DetachedPump {
  DetachedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, std::unique_ptr<RelayOwner> o,
               RelayLimits limits)
      : owner(std::move(o)), pump(client, upstream, counters, true, limits, [this] { delete this; }) {}
  std::unique_ptr<RelayOwner> owner;  // destroyed after the pump stopped touching the sockets
  Pump<Carrier> pump;
};

template <typename Carrier>
void detachPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                std::unique_ptr<RelayOwner> owner, RelayLimits limits) {
  auto* relay = new DetachedPump<Carrier>(client, upstream, counters, std::move(owner), limits);
  relay->pump.start();
}

// The entry points of the carrier this build links, defined by relay_splice.cpp
// or relay_portable.cpp; relay.cpp builds the public functions on them.
asio::awaitable<void> runLinkedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                                    bool bothWays, RelayLimits limits);
void detachLinkedPump(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                      std::unique_ptr<RelayOwner> owner, RelayLimits limits);
extern const char* const kLinkedPumpName;

}  // namespace ostrel::infra::forwarding::pump
