// ostrel-sim: the stand-in for the remote proxy service on loopback. See
// kUsage in options.cpp and the README section "ostrel-sim".
#include <unistd.h>

#include <boost/asio/ssl/context.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "admin_api.h"
#include "common/log.h"
#include "common/strings.h"
#include "faults.h"
#include "gateway.h"
#include "geo_api.h"
#include "http_server.h"
#include "infra/forwarding/io_pool.h"
#include "options.h"
#include "platform/process_limits.h"
#include "pool.h"
#include "release_api.h"
#include "rng.h"
#include "service_api.h"
#include "sim_state.h"
#include "tls_material.h"
#include "tokens.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace ostrel;
using namespace ostrel::sim;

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
  std::cerr << "ostrel-sim: " << why << "\n\n" << kUsage;
  return 2;
}

int fail(std::string_view why) {
  std::cerr << "ostrel-sim: " << why << "\n";
  return 1;
}

struct Listeners {
  tcp::endpoint api, gateway, release;
};

Result<Listeners> listenAddresses(const Options& opt) {
  Listeners l;
  OSTREL_TRY(l.api, parseListen("--api", opt.api));
  OSTREL_TRY(l.gateway, parseListen("--gateway", opt.gateway));
  OSTREL_TRY(l.release, parseListen("--release", opt.release));
  return l;
}

Result<void> loadFaults(const Options& opt, const std::set<std::string>& known, FaultTable& faults) {
  for (const auto& [name, text] : opt.faults) {
    if (!known.count(name)) return errorf("--fault: unknown endpoint {}", name);
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return errorf("--fault {}: not JSON", name);
    auto f = parseFault(j);
    if (!f) return errorf("--fault {}: {}", name, f.error().message());
    faults.set(name, *f);
  }
  return {};
}

// Writes the CA certificate; `madeDir` is set when a temporary directory was created for it.
Result<std::string> writeCaFile(const Options& opt, const std::string& pem, std::string& madeDir) {
  std::string path = opt.caFile;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-sim-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return errorf("create temporary directory: {}", std::strerror(errno));
    madeDir = tmpl;
    path = tmpl + "/ca.pem";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << pem;
  out.close();
  if (!out) return errorf("write {}: failed", path);
  return fs::absolute(path).string();
}

std::vector<std::string> certificateIps(const tcp::endpoint& release) {
  std::vector<std::string> ips = {"127.0.0.1", "::1"};
  const auto a = release.address();
  if (!a.is_unspecified() && !a.is_loopback()) ips.push_back(a.to_string());
  return ips;
}

HttpHandler chain(std::vector<std::function<std::optional<HttpReply>(const HttpRequest&)>> parts,
                  std::string tag) {
  return [parts = std::move(parts), tag = std::move(tag)](const HttpRequest& req) {
    HttpReply rep = textReply(404, "404 page not found");
    for (const auto& p : parts) {
      if (auto r = p(req)) {
        rep = std::move(*r);
        break;
      }
    }
    // Paths only: query strings and headers may carry what a log must not.
    log::printf("[sim] {} {} {} -> {}", tag, req.method, req.path, rep.status);
    return rep;
  };
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseOptions(argc, argv);
  if (!parsed) return usageError(parsed.error().message());
  Options opt = std::move(*parsed);
  if (opt.help) {
    std::cout << kUsage;
    return 0;
  }
  auto gatewayMode = parseGatewayMode(opt.gatewayMode);
  if (!gatewayMode) return usageError("--gateway-mode must be normal, silent, refuse or reject");
  auto at = listenAddresses(opt);
  if (!at) return usageError(at.error().message());
  opt.geo.country = countryNameOf(opt.geo.countryCode);

  // Signals are taken synchronously below, so block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  platform::raiseOpenFileLimit();

  const Pool pool = Pool::generate(opt.seed, static_cast<size_t>(opt.poolSize));
  SimState state(Balance{opt.balance, 0, opt.balance}, opt.holdTtl);
  auto holdPresets = [&] {
    for (const auto& s : opt.presetSessions) state.hold(s, static_cast<long long>(std::time(nullptr)));
  };
  holdPresets();
  TokenIssuer tokens(opt.tokenTtl);
  FaultTable faults;
  const std::string backupPassword = fmt::format("bk{:010x}", stableHash(opt.seed, "backup") & 0xFFFFFFFFFFULL);
  ServiceApi service(pool, state, tokens, faults,
                     ServiceAccount{opt.email, opt.password, opt.gatewayUser, opt.gatewayPassword,
                                    opt.gatewayUser + "_backup", backupPassword, opt.seed, opt.extractFailRate});
  GeoApi geo(faults, opt.geo);
  ReleaseApi release(faults, opt.releaseSettings);

  std::set<std::string> endpoints = {"auth.login",    "auth.user_sub", "balance.query",  "ippool.query",
                                     "ippool.options", "ippool.regions", "ippool.extract", "myip.query",
                                     "myip.countries", "release.manifest", "release.download"};
  for (const auto& [name, path] : GeoApi::paths()) endpoints.insert(name);
  if (auto st = loadFaults(opt, endpoints, faults); !st) return usageError(st.error().message());

  auto material = makeTlsMaterial(certificateIps(at->release));
  if (!material) return fail(material.error().message());
  asio::ssl::context tls(asio::ssl::context::tls_server);
  if (auto st = useTlsMaterial(tls, *material); !st) return fail(st.error().message());
  std::string madeDir;
  auto caFile = writeCaFile(opt, material->caPem, madeDir);
  if (!caFile) return fail(caFile.error().message());

  forwarding::IoPool io(opt.threads);
  Gateway gateway(io.context(), state, GatewayAuth{opt.gatewayUser, opt.gatewayPassword, opt.gatewayOpen},
                  *gatewayMode);
  AdminApi admin(AdminTargets{state, faults, gateway, release, geo, endpoints, [&] {
                                state.reset();
                                holdPresets();
                                faults.clearAll();
                                gateway.setMode(*gatewayMode);
                                release.reset();
                                geo.reset();
                              }});
  HttpServer apiServer(io.context(),
                       chain({[&](const HttpRequest& r) { return admin.handle(r); },
                              [&](const HttpRequest& r) { return geo.handle(r); },
                              [&](const HttpRequest& r) { return service.handle(r); }},
                             "api"),
                       nullptr);
  HttpServer releaseServer(io.context(),
                           chain({[&](const HttpRequest& r) { return release.handle(r); },
                                  [&](const HttpRequest& r) { return geo.handle(r); }},
                                 "release"),
                           &tls);

  auto apiEp = apiServer.listen(at->api);
  if (!apiEp) return fail(apiEp.error().message());
  auto gatewayEp = gateway.listen(at->gateway);
  if (!gatewayEp) return fail(gatewayEp.error().message());
  auto releaseEp = releaseServer.listen(at->release);
  if (!releaseEp) return fail(releaseEp.error().message());
  const std::string apiURL = "http://" + hostPort(*apiEp);
  const std::string releaseURL = "https://" + hostPort(*releaseEp);
  release.setOrigin(releaseURL);

  nlohmann::ordered_json first;
  first["api"] = apiURL;
  first["gateway"] = hostPort(*gatewayEp);
  first["release"] = releaseURL;
  first["ca_file"] = *caFile;
  first["manifest"] = releaseURL + kManifestPath;
  nlohmann::ordered_json geoURLs;
  for (const auto& [name, path] : GeoApi::paths()) geoURLs[std::string(name).substr(4)] = apiURL + path;
  first["geo"] = geoURLs;
  first["email"] = opt.email;
  first["gateway_user"] = opt.gatewayUser;
  first["seed"] = opt.seed;
  first["pool_size"] = pool.entries().size();
  first["pid"] = ::getpid();
  std::cout << first.dump() << std::endl;
  log::printf("[sim] ready: api {} gateway {} release {}", apiURL, hostPort(*gatewayEp), releaseURL);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  log::printf("[sim] stopping on signal {}", sig);
  io.stop();
  if (!madeDir.empty()) {
    std::error_code ec;
    fs::remove_all(madeDir, ec);
  }
  return 0;
}
