/*
 * Builds the tunnel's sockets over loopback and supplies the coroutines that feed and check its
 * two ends. The constructor joins each test socket to a pump socket, and startRelay then runs
 * relay() between the pump's pair on the pool's context. Sender and checker both derive each byte
 * from stream offset and seed, so they share no buffer.
 */
#include "relay_fixture.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <vector>

namespace ostrel::infra::forwarding::testing {

namespace {

constexpr size_t kChunk = 16 * 1024;
// Small enough that a lagging reader soon stops the pump's writes, not so
// small that loopback TCP crawls (a window below its segment size does).
constexpr int kPumpSendBuffer = 32 * 1024;
constexpr int kTestReceiveBuffer = 128 * 1024;

// `ours` on the test's context, connected to `theirs` on the pump's.
void connectPair(tcp::socket& ours, tcp::socket& theirs) {
  tcp::acceptor a(ours.get_executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // Connecting before accepting works on one thread: the listening socket's backlog completes the
  // handshake.
  theirs.connect(a.local_endpoint());
  a.accept(ours);
  theirs.set_option(asio::socket_base::send_buffer_size(kPumpSendBuffer));
  ours.set_option(asio::socket_base::receive_buffer_size(kTestReceiveBuffer));
}

}  // namespace

asio::awaitable<void> sendPattern(tcp::socket& s, uint64_t n, uint8_t seed) {
  std::vector<uint8_t> chunk(kChunk);
  for (uint64_t off = 0; off < n;) {
    // The last chunk may be short: 20000 bytes go out as 16384, then 3616.
    const size_t len = static_cast<size_t>(std::min<uint64_t>(kChunk, n - off));
    for (size_t i = 0; i < len; ++i) chunk[i] = patternByte(off + i, seed);
    auto [ec, put] = co_await asio::async_write(s, asio::buffer(chunk.data(), len), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    off += len;
  }
  // Ends the sending direction only, so the socket can still receive.
  boost::system::error_code ignored;
  s.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> receivePattern(tcp::socket& s, uint8_t seed, bool slow, Received& out) {
  std::vector<uint8_t> chunk(kChunk);
  asio::steady_timer pause(s.get_executor());
  for (;;) {
    auto [ec, got] = co_await s.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    // out.bytes is the stream offset of chunk[0], so it advances only after this check.
    for (size_t i = 0; i < got; ++i) {
      if (chunk[i] != patternByte(out.bytes + i, seed)) out.intact = false;
    }
    out.bytes += got;
    if (ec) {
      // A reset or other error leaves ended false.
      out.ended = ec == asio::error::eof;
      co_return;
    }
    if (slow) {
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
}

RelayTunnel::RelayTunnel(IoPool& pool) : pumpClient(pool.context()), pumpUpstream(pool.context()) {
  connectPair(client, pumpClient);
  connectPair(target, pumpUpstream);
}

// The relay keeps a pointer to counters, so the tunnel must outlive the returned future's
// completion.
std::future<void> RelayTunnel::startRelay(RelayLimits limits) {
  return asio::co_spawn(pumpClient.get_executor(), relay(pumpClient, pumpUpstream, &counters, limits),
                        asio::use_future);
}

}  // namespace ostrel::infra::forwarding::testing
