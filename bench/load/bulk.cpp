/*
 * Measures one download from connect to end of stream. runBulk() takes the path and size from the
 * options and runs download() to its end on a single-threaded io_context, reading the watched
 * process's CPU time just before and after. The clock starts before the connect, so any proxy
 * handshake and the reply head count in the rate. A failed or incomplete transfer throws, and then
 * no figures are printed.
 */
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "load/http_reply.h"
#include "load/modes.h"
#include "load/path.h"
#include "load/run_sync.h"
#include "support/pattern.h"
#include "support/proc_stats.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct BulkResult {
  uint64_t bytes = 0;
  double seconds = 0;
};

// `offset` is the position of p[0] in the whole body, so the check carries on across chunks of any
// size.
void verifyChunk(const uint8_t* p, size_t n, uint64_t offset) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != patternByte(offset + i)) {
      throw std::runtime_error("corrupt body at byte " + std::to_string(offset + i));
    }
  }
}

asio::awaitable<BulkResult> download(const Path& path, uint64_t bytes, bool verify) {
  auto start = Clock::now();
  tcp::socket sock = co_await openPath(path);
  std::string request = bytesRequest(hostHeader(path), bytes);
  co_await asio::async_write(sock, asio::buffer(request), asio::use_awaitable);
  std::string buf;
  ReplyHead head = co_await readReplyHead(sock, buf);
  if (head.contentLength != bytes) throw std::runtime_error("http: Content-Length differs from the request");

  // The head read may have taken body bytes too: with 1000 bytes in buf and a head of 100, got
  // starts at 900 and the next chunk is checked from offset 900.
  uint64_t got = buf.size() - head.headSize;
  if (verify) verifyChunk(reinterpret_cast<const uint8_t*>(buf.data()) + head.headSize, got, 0);
  // Unless verifying, MSG_TRUNC lets the kernel drop the bytes without copying
  // them out: the client's own copy would otherwise compete with the relay for
  // the same two cores. Every path is read the same way.
  std::vector<uint8_t> chunk(verify ? (1u << 20) : (4u << 20));
  // With MSG_TRUNC a Linux TCP receive still returns the count of bytes it dropped, so got stays
  // right though chunk is never filled.
  const int flags = verify ? 0 : MSG_TRUNC;
  for (;;) {
    auto [ec, n] = co_await sock.async_receive(asio::buffer(chunk), flags, asio::as_tuple(asio::use_awaitable));
    // The request asks for "Connection: close", so end of stream is the normal end of the body.
    if (ec == asio::error::eof) break;
    if (ec) throw std::runtime_error("receive: " + ec.message() + " after " + std::to_string(got) + " bytes");
    if (verify) verifyChunk(chunk.data(), n, got);
    got += n;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A connection can also close early, so end of stream alone doesn't prove the body complete.
  if (got != bytes) {
    throw std::runtime_error("body ended after " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes");
  }
  co_return BulkResult{got, seconds};
}

}  // namespace

int runBulk(const Args& args) {
  Path path = pathFromArgs(args);
  uint64_t bytes = args.number("bytes", 1ull << 30);
  bool verify = args.has("verify");
  pid_t cpuPid = static_cast<pid_t>(args.number("cpu-pid", 0));

  double cpuBefore = cpuPid ? cpuSeconds(cpuPid) : 0;
  asio::io_context io(1);
  BulkResult r = runSync(io, download(path, bytes, verify));
  double cpuAfter = cpuPid ? cpuSeconds(cpuPid) : 0;

  // MB is 10^6 bytes but GiB is 2^30: 1 GiB in 2 s using 3 s of CPU prints mb_per_s=536.9 and
  // cpu_s_per_gib=3.000.
  std::printf("bulk bytes=%llu seconds=%.3f mb_per_s=%.1f verified=%s", static_cast<unsigned long long>(r.bytes),
              r.seconds, static_cast<double>(r.bytes) / 1e6 / r.seconds, verify ? "yes" : "no");
  if (cpuPid) {
    double cpu = cpuAfter - cpuBefore;
    std::printf(" cpu_s=%.2f cpu_s_per_gib=%.3f", cpu, cpu / (static_cast<double>(r.bytes) / (1ull << 30)));
  }
  std::printf("\n");
  return 0;
}

}  // namespace ostrel::bench
