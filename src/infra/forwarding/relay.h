#pragma once
// Relays bytes both ways between two connected sockets until both directions
// have ended. On Linux each direction moves data with splice(2) through a pipe
// borrowed from a shared pool only while bytes are in flight, so an idle tunnel
// holds nothing but its two sockets and the bytes never enter user space.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::infra::forwarding {

// Pipes for splice, lent out per burst of data. Thread-safe.
//
// Pipes start at the system's default size. A direction moving bulk data may
// grow its pipe for fewer system calls, but only within a budget for the
// whole process: a pipe's pages count against a per-user quota shared with
// every other program of the user, and a large pipe stuck behind a client that
// stopped reading would hold them for nothing. A grown pipe is shrunk again
// when it comes back.
class PipePool {
 public:
  struct Pipe {
    int r = -1;
    int w = -1;
    bool grown = false;
    explicit operator bool() const { return r >= 0; }
  };

  static constexpr int kGrownSize = 1024 * 1024;
  static constexpr size_t kDefaultGrownBudget = 16;

  explicit PipePool(size_t keepIdle = 64, size_t grownBudget = kDefaultGrownBudget)
      : keepIdle_(keepIdle), grownBudget_(grownBudget) {}
  ~PipePool();
  PipePool(const PipePool&) = delete;
  PipePool& operator=(const PipePool&) = delete;

  // An empty pipe of the default size, or an invalid one when none can be created.
  Pipe acquire();
  // Grows `p` to kGrownSize when the budget allows; false leaves it as it is.
  bool grow(Pipe& p);
  // Returns a grown pipe that holds no bytes to the default size and the budget.
  void shrink(Pipe& p);
  // Gives back a pipe that holds no bytes.
  void release(Pipe p);
  // Closes a pipe that may still hold bytes.
  void discard(Pipe p);

  size_t grownCount() const { return grown_.load(std::memory_order_relaxed); }

  static PipePool& shared();

 private:
  static void closePipe(Pipe p);

  std::mutex mu_;
  std::vector<Pipe> idle_;
  size_t keepIdle_;
  size_t grownBudget_;
  std::atomic<size_t> grown_{0};
  int defaultSize_ = 0;  // learned from the first pipe made
};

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
// context run by one thread).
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

}  // namespace ostrel::infra::forwarding
