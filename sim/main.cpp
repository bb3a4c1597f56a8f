// ostrel-sim: the stand-in for the remote proxy service on loopback. See
// kUsage in options.cpp and the README section "ostrel-sim".
#include <iostream>
#include <string>

#include "common/log.h"
#include "common/strings.h"
#include "geo_api.h"
#include "options.h"
#include "platform/broken_pipe.h"
#include "platform/process_limits.h"
#include "platform/stop_signals.h"
#include "sim_server.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace ostrel;
using namespace ostrel::sim;

// Port 0 passes, as the usage text promises a free port for it. make_address reads address
// literals and does no name lookup, so "localhost:8080" is refused.
Result<tcp::endpoint> parseListen(std::string_view flag, std::string_view text) {
  auto hp = splitHostPort(text);
  if (!hp) return errorf("{}: {}", flag, hp.error().message());
  auto port = parseInt(hp->second);
  // This check has to stand before the cast to uint16_t: 65536 would otherwise wrap to 0 and
  // quietly mean any free port.
  if (!port || *port < 0 || *port > 65535) return errorf("{} needs a port from 0 to 65535", flag);
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(hp->first, ec);
  if (ec) return errorf("{} needs an IP address, not {:?}", flag, hp->first);
  return tcp::endpoint(ip, static_cast<uint16_t>(*port));
}

Result<ListenAddresses> listenAddresses(const Options& opt) {
  ListenAddresses l;
  OSTREL_TRY(l.api, parseListen("--api", opt.api));
  OSTREL_TRY(l.gateway, parseListen("--gateway", opt.gateway));
  OSTREL_TRY(l.release, parseListen("--release", opt.release));
  return l;
}

// Usage errors go to standard error with status 2; a server that fails to start gives 1, and a
// requested help text or a stop by signal gives 0.
int usageError(std::string_view why) {
  std::cerr << "ostrel-sim: " << why << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignoreBrokenPipe();
  auto parsed = parseOptions(argc, argv);
  if (!parsed) return usageError(parsed.error().message());
  Options opt = std::move(*parsed);
  if (opt.help) {
    std::cout << kUsage;
    return 0;
  }
  auto mode = parseGatewayMode(opt.gatewayMode);
  if (!mode) return usageError("--gateway-mode must be normal, silent, refuse or reject");
  auto at = listenAddresses(opt);
  if (!at) return usageError(at.error().message());
  // Derived after parsing, so the name follows whatever code --geo-country gave.
  opt.geo.country = countryNameOf(opt.geo.countryCode);

  const platform::StopSignals stop;  // before any thread starts
  platform::raiseOpenFileLimit();

  // Declared after stop, so it is destroyed before it when main returns.
  SimServer sim(opt, *mode);
  if (auto st = sim.start(*at); !st) {
    std::cerr << "ostrel-sim: " << st.error().message() << "\n";
    return 1;
  }
  // std::endl flushes, which matters with a pipe: a parent process waiting for the listener
  // addresses would otherwise see nothing while main blocks in wait().
  std::cout << sim.firstLine().dump() << std::endl;

  const int sig = stop.wait();
  log::printf("[sim] stopping on signal {}", sig);
  return 0;
}
