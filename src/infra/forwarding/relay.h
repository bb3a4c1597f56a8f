#pragma once
// Relays bytes both ways between two connected sockets until both directions
// have ended. Each direction borrows what carries its bytes only while bytes
// are in flight, so an idle tunnel holds nothing but its two sockets and two
// pending waits. The build links one of two pumps (OSTREL_PORTABLE_RELAY):
// splice(2) through a pooled pipe, so the bytes never enter user space (Linux),
// or a copy through a pooled buffer (every system; Windows has no splice).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace ostrel::infra::forwarding {

// Limits of a relayed tunnel.
struct RelayLimits {
  // Once one direction has ended, the other ends after this long without a
  // byte: a client that went away must not hold a tunnel to a silent target
  // for ever. Zero: no limit.
  std::chrono::milliseconds halfOpenIdle{std::chrono::seconds(60)};
};

// Byte counters of one tunnel, readable from any thread.
struct RelayCounters {
  std::atomic<uint64_t> up{0};    // client → upstream
  std::atomic<uint64_t> down{0};  // upstream → client
};

// Shuts down the sending direction, or closes the socket when that fails.
void closeWrite(boost::asio::ip::tcp::socket& s);

// Closes `s` with a reset (linger 0), so its peer sees the stream broken
// rather than ended. Does nothing to a closed socket.
void resetAndClose(boost::asio::ip::tcp::socket& s);

// Copies from `from` to `to` until end of stream or an error, then half-closes `to`.
// Counts into counters->down. Same executor rule as relay().
boost::asio::awaitable<void> copyStream(boost::asio::ip::tcp::socket& from, boost::asio::ip::tcp::socket& to,
                                        RelayCounters* counters = nullptr);

// Copies both ways; when one direction reaches the end of its stream the socket
// it wrote to is half-closed. A reset (or any other failure) is passed on as a
// reset, so neither peer takes a broken stream for a complete one. Returns when
// both directions have ended. Both sockets must belong to the calling
// coroutine's executor, whose handlers never run concurrently (a strand, or a
// context run by one thread). The sockets may be left in non-blocking mode.
boost::asio::awaitable<void> relay(boost::asio::ip::tcp::socket& client, boost::asio::ip::tcp::socket& upstream,
                                   RelayCounters* counters = nullptr, RelayLimits limits = {});

// Whatever keeps a detached relay's sockets alive; destroyed on the sockets'
// executor once both directions have ended.
class RelayOwner {
 public:
  virtual ~RelayOwner() = default;
};

// Like relay(), but returns at once: the relay runs on its own and destroys
// `owner` when it is done. An idle tunnel relayed this way holds its two
// sockets, two pending waits and a few hundred bytes; no coroutine frame.
// The sockets' executor must keep running until then.
void detachRelay(boost::asio::ip::tcp::socket& client, boost::asio::ip::tcp::socket& upstream,
                 RelayCounters* counters, std::unique_ptr<RelayOwner> owner, RelayLimits limits = {});

// The pump this build relays with: "splice" or "portable".
const char* relayPumpName();

}  // namespace ostrel::infra::forwarding
