#pragma once
// Relays bytes both ways between two connected sockets until both directions
// have ended. On Linux each direction moves data with splice(2) through a pipe
// borrowed from a shared pool only while bytes are in flight, so an idle tunnel
// holds nothing but its two sockets and the bytes never enter user space.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::forwarding {

// Pipes for splice, lent out per burst of data. Thread-safe.
class PipePool {
 public:
  struct Pipe {
    int r = -1;
    int w = -1;
    explicit operator bool() const { return r >= 0; }
  };

  explicit PipePool(size_t keepIdle = 64) : keepIdle_(keepIdle) {}
  ~PipePool();
  PipePool(const PipePool&) = delete;
  PipePool& operator=(const PipePool&) = delete;

  // An empty pipe, or an invalid one when none can be created.
  Pipe acquire();
  // Gives back a pipe that holds no bytes.
  void release(Pipe p);
  // Closes a pipe that may still hold bytes.
  static void discard(Pipe p);

  static PipePool& shared();

 private:
  std::mutex mu_;
  std::vector<Pipe> idle_;
  size_t keepIdle_;
};

// Byte counters of one tunnel, readable from any thread.
struct RelayCounters {
  std::atomic<uint64_t> up{0};    // client → upstream
  std::atomic<uint64_t> down{0};  // upstream → client
};

// Shuts down the sending direction, or closes the socket when that fails.
void closeWrite(boost::asio::ip::tcp::socket& s);

// Copies from `from` to `to` until end of stream or an error, then half-closes `to`.
// Counts into counters->down. Same executor rule as relay().
boost::asio::awaitable<void> copyStream(boost::asio::ip::tcp::socket& from, boost::asio::ip::tcp::socket& to,
                                        RelayCounters* counters = nullptr);

// Copies both ways; when one direction ends (end of stream or error) the socket
// it wrote to is half-closed. Returns when both directions have ended. Both
// sockets must belong to the calling coroutine's executor, whose handlers never
// run concurrently (a strand, or a context run by one thread).
boost::asio::awaitable<void> relay(boost::asio::ip::tcp::socket& client, boost::asio::ip::tcp::socket& upstream,
                                   RelayCounters* counters = nullptr);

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
                 RelayCounters* counters, std::unique_ptr<RelayOwner> owner);

}  // namespace ostrel::forwarding
