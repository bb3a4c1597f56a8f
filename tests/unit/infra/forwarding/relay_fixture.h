#pragma once
// A tunnel for the relay's tests: the client and the target are the test's
// own sockets on a context the test runs, the two sockets between them are the
// pump's, on an IoPool context. Small socket buffers make the pump wait for
// room as soon as a reader lags.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "infra/forwarding/io_pool.h"
#include "infra/forwarding/relay.h"

namespace ostrel::infra::forwarding::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Byte `i` of a stream: depends on its offset, so lost, doubled or reordered
// bytes show.
inline uint8_t patternByte(uint64_t i, uint8_t seed) { return static_cast<uint8_t>((i * 131 + seed) ^ (i >> 12)); }

// Sends `n` pattern bytes, then ends the stream.
asio::awaitable<void> sendPattern(tcp::socket& s, uint64_t n, uint8_t seed);

// What a reader saw.
struct Received {
  uint64_t bytes = 0;
  bool intact = true;  // every byte as sent
  bool ended = false;  // the stream ended cleanly
};

// Reads to the end of the stream, checking the pattern; pauses after each
// read when `slow`, so the writer's side fills up.
asio::awaitable<void> receivePattern(tcp::socket& s, uint8_t seed, bool slow, Received& out);

class RelayTunnel {
 public:
  explicit RelayTunnel(IoPool& pool);

  asio::io_context test;       // run by the test thread
  tcp::socket client{test};    // the test's client
  tcp::socket target{test};    // the test's target, behind the pump
  tcp::socket pumpClient;      // the pump's side towards the client
  tcp::socket pumpUpstream;    // the pump's side towards the target
  RelayCounters counters;

  // relay() on the pump's context.
  std::future<void> startRelay(RelayLimits limits = {});

  // Runs the test's side until `done()` holds, a few seconds at most, also
  // while it has nothing to do (the pump's thread may still be working).
  template <typename Pred>
  bool runUntil(Pred done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      test.restart();
      if (test.run_for(std::chrono::milliseconds(1)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

}  // namespace ostrel::infra::forwarding::testing
