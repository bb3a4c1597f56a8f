#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "load/modes.h"
#include "support/describe.h"
#include "load/path.h"
#include "load/run_sync.h"
#include "support/proc_stats.h"
#include "support/timeout.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  uint64_t rssKiB = 0;
  size_t fds = 0;
};

Sample sample(pid_t pid) { return {residentKiB(pid), openDescriptors(pid)}; }

struct IdleRun {
  Path path;
  pid_t pid = 0;
  unsigned concurrency = 64;
  Clock::duration timeout{};
  Clock::duration settle{};
  std::vector<std::unique_ptr<tcp::socket>> tunnels;
  size_t inFlight = 0;
  bool stop = false;  // set by the first failure: later opens would only wait for their timeouts
  uint64_t failures = 0;
  std::string firstError;

  void fail(const std::string& why) {
    ++failures;
    if (firstError.empty()) firstError = why;
    stop = true;
  }
};

// A tunnel counts as open once the hold server's one-byte banner came through it.
asio::awaitable<tcp::socket> openTunnel(const Path& path) {
  tcp::socket sock = co_await openPath(path);
  std::array<char, 1> banner{};
  co_await asio::async_read(sock, asio::buffer(banner), asio::use_awaitable);
  if (banner[0] != 'h') throw std::runtime_error("unexpected banner");
  co_return sock;
}

asio::awaitable<void> opener(IdleRun& run, size_t goal) {
  while (!run.stop && run.tunnels.size() + run.inFlight < goal) {
    ++run.inFlight;
    try {
      tcp::socket sock = co_await withTimeout(openTunnel(run.path), run.timeout);
      run.tunnels.push_back(std::make_unique<tcp::socket>(std::move(sock)));
    } catch (const std::exception& e) {
      run.fail(describe(e));
    }
    --run.inFlight;
  }
}

// Sends one byte through the tunnel and waits for the hold server's echo.
asio::awaitable<int> echoOnce(tcp::socket& sock) {
  static constexpr char kPing = 'e';
  co_await asio::async_write(sock, asio::buffer(&kPing, 1), asio::use_awaitable);
  std::array<char, 1> back{};
  co_await asio::async_read(sock, asio::buffer(back), asio::use_awaitable);
  if (back[0] != kPing) throw std::runtime_error("wrong echo");
  co_return 1;
}

asio::awaitable<void> echoer(IdleRun& run, size_t& next, size_t& alive) {
  while (next < run.tunnels.size()) {
    tcp::socket& sock = *run.tunnels[next++];
    try {
      co_await withTimeout(echoOnce(sock), run.timeout);
      ++alive;
    } catch (const std::exception& e) {
      if (run.firstError.empty()) run.firstError = "echo: " + describe(e);
    }
  }
}

// Runs n coroutines made by `make` and returns when all have ended.
template <typename Worker>
asio::awaitable<int> fanOut(unsigned n, Worker make) {
  auto ex = co_await asio::this_coro::executor;
  // Every worker counts its end; the last one wakes us by cancelling the wait.
  auto left = std::make_shared<unsigned>(n);
  auto done = std::make_shared<asio::steady_timer>(ex, Clock::time_point::max());
  for (unsigned i = 0; i < n; ++i) {
    asio::co_spawn(ex, make(), [left, done](std::exception_ptr) {
      if (--*left == 0) done->cancel();
    });
  }
  // One thread: nothing can end between this test and the wait.
  if (*left > 0) co_await done->async_wait(asio::as_tuple(asio::use_awaitable));
  co_return 0;
}

asio::awaitable<int> pause(Clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return 0;
}

void printSample(const char* label, const Sample& base, const Sample& now, size_t tunnels) {
  double n = tunnels ? static_cast<double>(tunnels) : 1.0;
  double rssDelta = static_cast<double>(now.rssKiB) - static_cast<double>(base.rssKiB);
  double fdDelta = static_cast<double>(now.fds) - static_cast<double>(base.fds);
  std::printf("%s rss_kib=%llu rss_delta_kib=%.0f kib_per_tunnel=%.2f fds=%zu fds_delta=%.0f fds_per_tunnel=%.2f\n",
              label, static_cast<unsigned long long>(now.rssKiB), rssDelta, rssDelta / n, now.fds, fdDelta,
              fdDelta / n);
}

asio::awaitable<int> idleRun(IdleRun& run, std::vector<uint64_t> stages, size_t warmup, bool reopen) {
  if (warmup > 0) {
    // First connections grow the peer's one-time structures (thread arenas,
    // pools); they are not per-tunnel costs, so they happen before the baseline.
    // NOTE: lambdas are named before the co_await; GCC 12 mishandles them inside one.
    auto warm = [&] { return opener(run, warmup); };
    co_await fanOut(run.concurrency, warm);
    run.tunnels.clear();
    if (run.stop) throw std::runtime_error("warm-up failed: " + run.firstError);
  }
  co_await pause(run.settle);
  Sample base = sample(run.pid);
  std::printf("idle baseline rss_kib=%llu fds=%zu\n", static_cast<unsigned long long>(base.rssKiB), base.fds);

  for (uint64_t goal : stages) {
    auto started = Clock::now();
    auto open = [&] { return opener(run, goal); };
    co_await fanOut(run.concurrency, open);
    double took = std::chrono::duration<double>(Clock::now() - started).count();
    co_await pause(run.settle);
    std::string label = fmt::format("idle stage={} open={} complete={} open_s={:.2f}", goal, run.tunnels.size(),
                                    run.tunnels.size() >= goal ? "yes" : "no", took);
    printSample(label.c_str(), base, sample(run.pid), run.tunnels.size());
    if (run.stop) break;
  }
  if (run.failures) std::printf("idle failures=%llu first_error=\"%s\"\n",
                                static_cast<unsigned long long>(run.failures), run.firstError.c_str());

  // Every tunnel must still carry bytes after the measurement; and the memory
  // after one burst on each shows whether buffers taken for it are given back.
  size_t next = 0;
  size_t alive = 0;
  auto echo = [&] { return echoer(run, next, alive); };
  co_await fanOut(run.concurrency, echo);
  co_await pause(run.settle);
  std::string label = fmt::format("idle after_echo open={} alive={}", run.tunnels.size(), alive);
  printSample(label.c_str(), base, sample(run.pid), run.tunnels.size());

  size_t closed = run.tunnels.size();
  run.tunnels.clear();
  co_await pause(run.settle);
  printSample("idle after_close", base, sample(run.pid), closed);

  if (reopen && closed > 0 && !run.stop) {
    // Memory that an allocator keeps after the close is reused by the same
    // number of tunnels again; memory that leaked is not, and grows here.
    auto reopener = [&] { return opener(run, closed); };
    co_await fanOut(run.concurrency, reopener);
    co_await pause(run.settle);
    std::string again = fmt::format("idle reopen open={}", run.tunnels.size());
    printSample(again.c_str(), base, sample(run.pid), run.tunnels.size());
    run.tunnels.clear();
  }
  co_return 0;
}

}  // namespace

int runIdle(const Args& args) {
  IdleRun run;
  run.path = pathFromArgs(args);
  if (!run.path.proxy) throw std::invalid_argument("idle needs --proxy");
  run.pid = static_cast<pid_t>(args.number("pid", 0));
  if (run.pid <= 0) throw std::invalid_argument("idle needs --pid of the relay");
  run.concurrency = static_cast<unsigned>(args.number("open-concurrency", 64));
  run.timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.seconds("timeout", 5)));
  run.settle = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.seconds("settle", 1)));
  auto stages = args.numbers("stages");
  size_t warmup = args.number("warmup", 0);
  if (run.concurrency == 0) throw std::invalid_argument("--open-concurrency must be positive");

  asio::io_context io(1);
  (void)runSync(io, idleRun(run, stages, warmup, args.has("reopen")));
  return 0;
}

}  // namespace ostrel::bench
