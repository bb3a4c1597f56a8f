// ostrel-relay: one forward from the command line, built from the product's
// forwarding engine. For benchmarks and manual checks.
//
//   OSTREL_UPSTREAM_PASSWORD=... ostrel-relay --listen IP:PORT --session S --upstream HOST:PORT --user U
//
// The gateway password comes only from the environment: a command line can be
// read by every user of the machine.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/strings.h"
#include "infra/forwarding/io_pool.h"
#include "infra/forwarding/listener.h"
#include "platform/broken_pipe.h"
#include "platform/process_limits.h"
#include "platform/stop_signals.h"

namespace {

constexpr std::string_view kUsage =
    "usage: ostrel-relay --listen IP:PORT --session SESSION [--upstream HOST:PORT] [--user USER]\n"
    "                    [--threads N] [--handshake-timeout MS]\n"
    "\n"
    "Opens one local proxy port (SOCKS5 and HTTP proxy) and relays every connection through\n"
    "the upstream SOCKS5 gateway, authenticating as USER-zone-custom-session-SESSION with the\n"
    "password from the environment variable OSTREL_UPSTREAM_PASSWORD. A session that is itself\n"
    "an IP:PORT is dialled directly without credentials. A client that has not sent its whole\n"
    "request within the handshake time-out (default 10000 ms) is closed. Stops on SIGINT or SIGTERM.\n";

// The settings as parsed, with the defaults for flags not given. Only listen and session are
// checked for being empty; upstream and user may stay so.
struct Options {
  std::string listen;
  std::string session;
  std::string upstream;
  std::string user;
  unsigned threads = 0;
  long long handshakeMs = 10000;
};

int usageError(std::string_view why) {
  std::cerr << "ostrel-relay: " << why << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  platform::ignoreBrokenPipe();
  Options opt;
  // Takes both "--flag value" and "--flag=value". A flag given twice keeps its last value.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    std::string value;
    // Splits at the first "=" only, so "--user=a=b" gives the value "a=b". The value is copied out
    // before arg is cut down to the name.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
    } else if (i + 1 < argc) {
      // Takes the next argument whatever it looks like: "--user --listen" sets the user to
      // "--listen". The extra step keeps the loop from reading it as a flag.
      value = argv[++i];
    } else {
      // The value is sought before the name is looked up, so an unknown flag standing last is
      // reported here and not as unknown.
      return usageError(std::string("missing value for ") + std::string(arg));
    }
    if (arg == "--listen") opt.listen = value;
    else if (arg == "--session") opt.session = value;
    else if (arg == "--upstream") opt.upstream = value;
    else if (arg == "--user") opt.user = value;
    else if (arg == "--threads") {
      auto n = parseInt(value);
      // The range is tested before the cast to unsigned, which would turn -1 into a huge thread
      // count.
      if (!n || *n < 0 || *n > 256) return usageError("--threads must be a number from 0 to 256");
      opt.threads = static_cast<unsigned>(*n);
    } else if (arg == "--handshake-timeout") {
      auto n = parseInt(value);
      if (!n || *n < 1 || *n > 3600 * 1000) return usageError("--handshake-timeout must be a number of milliseconds from 1 to 3600000");
      opt.handshakeMs = *n;
    } else {
      return usageError("unknown flag " + std::string(arg));
    }
  }
  if (opt.listen.empty()) return usageError("--listen is required");
  if (opt.session.empty()) return usageError("--session is required");
  auto hp = splitHostPort(opt.listen);
  if (!hp) return usageError(hp.error().message());
  auto port = parseInt(hp->second);
  // Keeps the later cast to uint16_t exact: 70000 would otherwise become port 4464. Port 0 is
  // allowed and leaves the choice to the system.
  if (!port || *port < 0 || *port > 65535) return usageError("--listen needs a port from 0 to 65535");

  const platform::StopSignals stop;  // before any thread starts

  platform::raiseOpenFileLimit();
  // Null when the variable is not set. The dialer is then given an empty password, and the relay
  // still starts.
  const char* password = std::getenv("OSTREL_UPSTREAM_PASSWORD");
  // The order of these locals matters: they are destroyed in reverse, so the listener goes before
  // the factory, and both before the dialer and the pool they were built on.
  infra::forwarding::IoPool pool(opt.threads);
  infra::forwarding::UpstreamSOCKS5Dialer dialer(opt.upstream, std::chrono::seconds(8), nullptr, opt.user,
                                          password ? password : "");
  infra::forwarding::ListenerLimits limits;
  limits.handshake = std::chrono::milliseconds(opt.handshakeMs);
  infra::forwarding::ListenerFactory factory(pool, dialer, limits);
  auto listener = factory.StartRuntime(hp->first, static_cast<uint16_t>(*port), opt.session);
  // The arguments were well formed but the listener could not start, so this is status 1 without
  // the usage text.
  if (!listener) {
    std::cerr << "ostrel-relay: " << listener.error().message() << "\n";
    return 1;
  }
  log::printf("[forwarding] relay pump: {}", infra::forwarding::relayPumpName());
  // Asked from the listener instead of repeating the argument, since with port 0 the real port is
  // known only now.
  auto ep = (*listener)->localEndpoint();
  // std::endl flushes, so a script reading this through a pipe gets the line before the wait below
  // begins.
  std::cout << "listening " << joinHostPort(ep.address().to_string(), std::to_string(ep.port())) << std::endl;

  // The main thread blocks here until a stop signal comes; everything after it is shutdown.
  const int sig = stop.wait();
  log::printf("[forwarding] stopping on signal {}", sig);
  // Closed by hand and not left to the destructor, so that a failure can be printed and give
  // status 1.
  auto closed = (*listener)->Close();
  if (!closed) {
    std::cerr << "ostrel-relay: close: " << closed.error().message() << "\n";
    return 1;
  }
  return 0;
}
