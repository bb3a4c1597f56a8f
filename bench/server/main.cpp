// ostrel-bench-server: the far end of the benchmarks.
//
//   ostrel-bench-server [--http IP:PORT] [--hold IP:PORT]
//
// Prints "http IP:PORT" and "hold IP:PORT" once both ports listen (port 0 picks
// a free one), then serves until SIGINT or SIGTERM. One thread: it must stay a
// small part of the machine's load.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "server/payload.h"
#include "server/sessions.h"
#include "support/endpoint.h"
#include "platform/broken_pipe.h"
#include "platform/process_limits.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ostrel::bench::Payload;

constexpr std::string_view kUsage = "usage: ostrel-bench-server [--http IP:PORT] [--hold IP:PORT]\n";

// Uses the throwing overloads, so an address that cannot be bound ends in main's catch block. The
// protocol comes from ep, which lets the same code serve IPv4 and IPv6.
tcp::acceptor listenOn(asio::io_context& io, const tcp::endpoint& ep) {
  tcp::acceptor acc(io);
  acc.open(ep.protocol());
  // Must come before bind: it lets a restarted server take its port again while old connections
  // are still in TIME_WAIT.
  acc.set_option(tcp::acceptor::reuse_address(true));
  acc.bind(ep);
  acc.listen(asio::socket_base::max_listen_connections);
  return acc;
}

// `hold` picks the session kind; accept errors such as EMFILE only pause the loop.
asio::awaitable<void> acceptLoop(tcp::acceptor& acc, const Payload& payload, bool hold) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec, sock] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
    // This is what a closed or cancelled acceptor reports, so the loop ends instead of retrying.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      std::cerr << "ostrel-bench-server: accept: " << ec.message() << "\n";
      // When descriptors run out the connection stays queued and the next accept fails at once;
      // without the pause the loop would spin and flood stderr.
      asio::steady_timer pause(ex, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (hold) {
      // The socket moves into the session's coroutine, which closes it on ending. Detached, so the
      // loop accepts the next connection without waiting.
      asio::co_spawn(ex, ostrel::bench::serveHold(std::move(sock)), asio::detached);
    } else {
      asio::co_spawn(ex, ostrel::bench::serveHttp(std::move(sock), payload), asio::detached);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string http = "127.0.0.1:0";
  std::string hold = "127.0.0.1:0";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A flag that comes last, without its value, falls through to the usage text and exit code 2.
    if ((arg == "--http" || arg == "--hold") && i + 1 < argc) {
      (arg == "--http" ? http : hold) = argv[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // Done before a socket exists: sendfile to a connection the client has closed raises SIGPIPE,
  // which ends the process by default, and it has no flag to suppress that.
  ostrel::platform::ignoreBrokenPipe();
  ostrel::platform::raiseOpenFileLimit();
  try {
    // Declared before io so that it is destroyed after it: sessions still suspended at shutdown
    // hold a reference to it until io destroys them.
    Payload payload;
    asio::io_context io(1);
    tcp::acceptor httpAcc = listenOn(io, ostrel::bench::parseEndpoint(http));
    tcp::acceptor holdAcc = listenOn(io, ostrel::bench::parseEndpoint(hold));
    // Read back from the acceptors, since port 0 is replaced by a real port at bind. endl flushes,
    // so a parent reading through a pipe sees the lines at once.
    std::cout << "http " << ostrel::bench::formatEndpoint(httpAcc.local_endpoint()) << "\n"
              << "hold " << ostrel::bench::formatEndpoint(holdAcc.local_endpoint()) << std::endl;

    asio::co_spawn(io, acceptLoop(httpAcc, payload, false), asio::detached);
    asio::co_spawn(io, acceptLoop(holdAcc, payload, true), asio::detached);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Stops the loop without waiting for open sessions; run() returns and main exits with 0.
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    io.run();
  } catch (const std::exception& e) {
    std::cerr << "ostrel-bench-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
