/*
 * Measures request throughput in a closed loop: a fixed number of coroutines each send one request
 * after another, with a new connection per request. runRps fills one RpsRun, spawns the workers on
 * a single-threaded io_context, waits for them to finish and prints one line of totals. The
 * workers update that RpsRun by reference without a lock, because one thread runs them all. It has
 * to outlive io.run(), and its time window must be set before a worker first runs.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "load/http_reply.h"
#include "load/modes.h"
#include "support/describe.h"
#include "load/path.h"
#include "support/stats.h"
#include "support/timeout.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct RpsRun {
  Path path;
  std::string request;
  uint64_t body = 0;
  Clock::duration timeout{};
  Clock::time_point measureFrom;   // after the warm-up
  Clock::time_point measureUntil;  // no request starts after this
  std::vector<double> latenciesMs;  // of requests that ended inside the window
  uint64_t errors = 0;
  uint64_t connections = 0;  // every one opened, warm-up, late and failed ones included
  std::string firstError;
};

// One request on its own connection: handshake, GET, the whole answer, close.
asio::awaitable<size_t> oneRequest(const RpsRun& run) {
  tcp::socket sock = co_await openPath(run.path);
  co_await asio::async_write(sock, asio::buffer(run.request), asio::use_awaitable);
  std::string buf;
  ReplyHead head = co_await readReplyHead(sock, buf);
  // The limit is one byte above the expected size, so a correct answer ends by EOF and not by a
  // full buffer. With a 100-byte head and a 64-byte body the limit is 165: EOF arrives at 164,
  // while a 165th byte ends the read without an error and fails the check below.
  auto [ec, n] = co_await asio::async_read(sock, asio::dynamic_buffer(buf, head.headSize + run.body + 1),
                                           asio::as_tuple(asio::use_awaitable));
  if (ec != asio::error::eof) throw std::runtime_error("answer not closed: " + ec.message());
  if (head.contentLength != run.body || buf.size() != head.headSize + run.body) {
    throw std::runtime_error("answer has the wrong length");
  }
  co_return buf.size();
}

asio::awaitable<void> worker(RpsRun& run) {
  auto ex = co_await asio::this_coro::executor;
  // Checked before a request starts, so the last one may run past the end by up to the timeout.
  while (Clock::now() < run.measureUntil) {
    auto started = Clock::now();
    ++run.connections;
    bool failed = false;
    try {
      co_await withTimeout(oneRequest(run), run.timeout);
    } catch (const std::exception& e) {
      // co_await is not allowed inside a catch handler, so the flag carries the failure to the
      // pause below.
      failed = true;
      ++run.errors;
      if (run.firstError.empty()) run.firstError = describe(e);
    }
    auto ended = Clock::now();
    if (failed) {
      // A refusing peer answers at once: pause so that errors do not spin the CPU.
      asio::steady_timer pause(ex, std::chrono::milliseconds(10));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    } else if (ended >= run.measureFrom && ended <= run.measureUntil) {
      // The end time decides. With a 1 s warm-up and a 5 s window, a request from 0.9 s to 1.1 s
      // counts with its full 200 ms, and one that ends at 6.01 s does not.
      run.latenciesMs.push_back(std::chrono::duration<double, std::milli>(ended - started).count());
    }
  }
}

}  // namespace

int runRps(const Args& args) {
  RpsRun run;
  run.path = pathFromArgs(args);
  run.body = args.number("body", 64);
  run.request = bytesRequest(hostHeader(run.path), run.body);
  run.timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.seconds("timeout", 5)));
  auto concurrency = args.number("concurrency", 1);
  double warmup = args.seconds("warmup", 1);
  double seconds = args.seconds("seconds", 5);
  if (concurrency == 0 || seconds <= 0) throw std::invalid_argument("--concurrency and --seconds must be positive");

  asio::io_context io(1);
  auto now = Clock::now();
  run.measureFrom = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
  run.measureUntil =
      run.measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (uint64_t i = 0; i < concurrency; ++i) asio::co_spawn(io, worker(run), asio::detached);
  // Returns once the last worker has left its loop, so the totals below are final.
  io.run();

  size_t done = run.latenciesMs.size();
  // Sorts the samples in place; their order of arrival is lost, and nothing below needs it.
  double p50 = percentile(run.latenciesMs, 0.50);
  double p99 = percentile(run.latenciesMs, 0.99);
  std::printf(
      "rps concurrency=%llu seconds=%.1f requests=%zu errors=%llu rps=%.0f p50_ms=%.3f p99_ms=%.3f connections=%llu",
      static_cast<unsigned long long>(concurrency), seconds, done, static_cast<unsigned long long>(run.errors),
      static_cast<double>(done) / seconds, p50, p99, static_cast<unsigned long long>(run.connections));
  if (!run.firstError.empty()) std::printf(" first_error=\"%s\"", run.firstError.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace ostrel::bench
