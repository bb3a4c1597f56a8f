// ostrel-sim: the stand-in for the remote proxy service on loopback. See
// kUsage in options.cpp and the README section "ostrel-sim".
#include <csignal>
#include <ctime>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/strings.h"
#include "gateway.h"
#include "infra/forwarding/io_pool.h"
#include "options.h"
#include "platform/process_limits.h"
#include "sim_state.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace ostrel;

Result<tcp::endpoint> parseListen(std::string_view flag, std::string_view text) {
  auto hp = splitHostPort(text);
  if (!hp) return errorf("{}: {}", flag, hp.error().message());
  auto port = parseInt(hp->second);
  if (!port || *port < 0 || *port > 65535) return errorf("{} needs a port from 0 to 65535", flag);
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(hp->first, ec);
  if (ec) return errorf("{} needs an IP address, not {:?}", flag, hp->first);
  return tcp::endpoint(ip, static_cast<uint16_t>(*port));
}

std::string hostPort(const tcp::endpoint& ep) {
  return joinHostPort(ep.address().to_string(), std::to_string(ep.port()));
}

int usageError(std::string_view why) {
  std::cerr << "ostrel-sim: " << why << "\n\n" << sim::kUsage;
  return 2;
}

int fail(std::string_view why) {
  std::cerr << "ostrel-sim: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = sim::parseOptions(argc, argv);
  if (!parsed) return usageError(parsed.error().message());
  const sim::Options& opt = *parsed;
  if (opt.help) {
    std::cout << sim::kUsage;
    return 0;
  }
  auto gatewayMode = sim::parseGatewayMode(opt.gatewayMode);
  if (!gatewayMode) return usageError("--gateway-mode must be normal, silent, refuse or reject");
  auto gatewayAt = parseListen("--gateway", opt.gateway);
  if (!gatewayAt) return usageError(gatewayAt.error().message());

  // Signals are taken synchronously below, so block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  platform::raiseOpenFileLimit();

  const long long now = static_cast<long long>(std::time(nullptr));
  sim::SimState state(sim::Balance{opt.balance, 0, opt.balance}, opt.holdTtl);
  for (const auto& s : opt.presetSessions) state.hold(s, now);

  forwarding::IoPool pool(opt.threads);
  sim::Gateway gateway(pool.context(), state,
                       sim::GatewayAuth{opt.gatewayUser, opt.gatewayPassword, opt.gatewayOpen}, *gatewayMode);
  auto gatewayEp = gateway.listen(*gatewayAt);
  if (!gatewayEp) return fail(gatewayEp.error().message());

  nlohmann::ordered_json first;
  first["gateway"] = hostPort(*gatewayEp);
  first["gateway_user"] = opt.gatewayUser;
  first["seed"] = opt.seed;
  first["pid"] = ::getpid();
  std::cout << first.dump() << std::endl;
  log::printf("[sim] ready: gateway {}", hostPort(*gatewayEp));

  int sig = 0;
  sigwait(&stopSignals, &sig);
  log::printf("[sim] stopping on signal {}", sig);
  pool.stop();
  return 0;
}
