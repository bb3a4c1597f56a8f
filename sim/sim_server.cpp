/*
 * Builds the simulator from its options, opens its three listeners and restores its parts on
 * request. The constructor only wires the parts together; start then loads the faults, prepares
 * TLS and listens, and only after that do the addresses exist that firstLine reports. The service,
 * the admin endpoints and the gateway work on the same state_, so a change made through one shows
 * in the others. Each HTTP listener tries a chain of handlers in order.
 */
#include "sim_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/log.h"
#include "common/strings.h"
#include "api_helpers.h"
#include "rng.h"
#include "tls_material.h"

namespace ostrel::sim {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;

namespace {

// The names that loadFaults accepts. The service's names repeat those of its route table and have
// to be kept in step with it; the geolocation names are read from GeoApi itself.
std::set<std::string> faultEndpoints() {
  std::set<std::string> names = {"auth.login",     "auth.user_sub",  "balance.query", "ippool.query",
                                 "ippool.options", "ippool.regions", "ippool.extract", "myip.query",
                                 "myip.countries", "release.manifest", "release.download"};
  for (const auto& [name, path] : GeoApi::paths()) names.insert(name);
  return names;
}

ServiceAccount accountOf(const Options& opt) {
  // The backup sub-account's password only has to differ from the real one.
  const std::string backupPassword = fmt::format("bk{:010x}", stableHash(opt.seed, "backup") & 0xFFFFFFFFFFULL);
  // Filled by position, so the order has to follow the fields of ServiceAccount; two swapped
  // strings would still compile.
  return ServiceAccount{opt.email,
                        opt.password,
                        opt.gatewayUser,
                        opt.gatewayPassword,
                        opt.gatewayUser + "_backup",
                        backupPassword,
                        opt.seed,
                        opt.extractFailRate};
}

std::string hostPort(const tcp::endpoint& ep) {
  return joinHostPort(ep.address().to_string(), std::to_string(ep.port()));
}

// Combines handlers into one: the first that returns a reply wins, and 404 remains when all return
// nullopt. A 405 from dispatch is a reply too and ends the search.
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

// Members are initialised in the order the class declares them, whatever the order here. That
// order has to keep each part behind the ones it is given: service_ after pool_, state_, tokens_
// and faults_, and the HTTP servers after io_ and tls_. The balance starts with everything in
// surplus and nothing used.
SimServer::SimServer(const Options& opt, GatewayMode mode)
    : opt_(opt),
      mode_(mode),
      endpoints_(faultEndpoints()),
      pool_(Pool::generate(opt.seed, static_cast<size_t>(opt.poolSize))),
      state_(Balance{opt.balance, 0, opt.balance}, opt.holdTtl),
      tokens_(opt.tokenTtl),
      service_(pool_, state_, tokens_, faults_, accountOf(opt)),
      geo_(faults_, opt.geo),
      release_(faults_, opt.releaseSettings),
      tls_(asio::ssl::context::tls_server),
      io_(opt.threads),
      gateway_(io_, state_, GatewayAuth{opt.gatewayUser, opt.gatewayPassword, opt.gatewayOpen}, mode),
      admin_(AdminTargets{state_, faults_, gateway_, release_, geo_, endpoints_, [this] { resetAll(); }}),
      apiServer_(io_,
                 chain({[this](const HttpRequest& r) { return admin_.handle(r); },
                        [this](const HttpRequest& r) { return geo_.handle(r); },
                        [this](const HttpRequest& r) { return service_.handle(r); }},
                       "api"),
                 nullptr),
      releaseServer_(io_,
                     chain({[this](const HttpRequest& r) { return release_.handle(r); },
                            [this](const HttpRequest& r) { return geo_.handle(r); }},
                           "release"),
                     &tls_) {
  // The hold time of the presets starts here, at construction, not when the listeners open.
  for (const auto& s : opt_.presetSessions) state_.hold(s, unixNow());
}

SimServer::~SimServer() {
  // The I/O pool stops first, so that handlers are not still at work while the members they use
  // are destroyed.
  io_.stop();
  // madeDir_ is set only for a directory created by prepareTls, so a CA file at a path from the
  // options is left in place. The error_code overload keeps remove_all from throwing out of the
  // destructor.
  if (!madeDir_.empty()) {
    std::error_code ec;
    fs::remove_all(madeDir_, ec);
  }
}

// Presets are held again after state_.reset(), which would otherwise wipe them. tokens_ is not
// touched, and faults from flags do not come back, since loadFaults runs only from start.
void SimServer::resetAll() {
  state_.reset();
  for (const auto& s : opt_.presetSessions) state_.hold(s, unixNow());
  faults_.clearAll();
  gateway_.setMode(mode_);
  release_.reset();
  geo_.reset();
}

// Stops at the first bad entry and names it in the error. The endpoint name is checked before the
// text is parsed.
Result<void> SimServer::loadFaults() {
  for (const auto& [name, text] : opt_.faults) {
    if (!endpoints_.count(name)) return errorf("--fault: unknown endpoint {}", name);
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return errorf("--fault {}: not JSON", name);
    auto f = parseFault(j);
    if (!f) return errorf("--fault {}: {}", name, f.error().message());
    faults_.set(name, *f);
  }
  return {};
}

Result<void> SimServer::prepareTls(const tcp::endpoint& release) {
  std::vector<std::string> ips = {"127.0.0.1", "::1"};
  // A wildcard address is not one a client connects to, and the usual loopback addresses are
  // already listed, so only a specific outside address is added to the certificate.
  if (!release.address().is_unspecified() && !release.address().is_loopback()) {
    ips.push_back(release.address().to_string());
  }
  OSTREL_TRY(TlsMaterial m, makeTlsMaterial(ips));
  if (auto st = useTlsMaterial(tls_, m); !st) return st.error();
  std::string path = opt_.caFile;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-sim-XXXXXX";
    // mkdtemp overwrites the X's inside dir's own buffer, so dir holds the real name afterwards.
    // It is stored in madeDir_ at once, so the destructor removes it even if a later step fails.
    if (!::mkdtemp(dir.data())) return errorf("create temporary directory: {}", std::strerror(errno));
    madeDir_ = dir;
    path = dir + "/ca.pem";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << m.caPem;
  out.close();
  // Checked after close(), because a failed write may show only when the buffer is flushed; a
  // failed open leaves the stream in the same failed state.
  if (!out) return errorf("write {}: failed", path);
  // Made absolute so that a reader of the first line can open the file from another working
  // directory.
  caFile_ = fs::absolute(path).string();
  return {};
}

Result<void> SimServer::start(const ListenAddresses& at) {
  if (auto st = loadFaults(); !st) return st.error();
  // releaseServer_ already points to tls_, so the certificate and key have to be loaded before
  // that server listens.
  if (auto st = prepareTls(at.release); !st) return st.error();
  OSTREL_TRY(tcp::endpoint api, apiServer_.listen(at.api));
  OSTREL_TRY(tcp::endpoint gateway, gateway_.listen(at.gateway));
  OSTREL_TRY(tcp::endpoint release, releaseServer_.listen(at.release));
  // Built from the endpoints that listen returned rather than from `at`, which matters when the
  // system picks the port.
  apiURL_ = "http://" + hostPort(api);
  gatewayAddress_ = hostPort(gateway);
  releaseURL_ = "https://" + hostPort(release);
  release_.setOrigin(releaseURL_);
  log::printf("[sim] ready: api {} gateway {} release {}", apiURL_, gatewayAddress_, releaseURL_);
  return {};
}

nlohmann::ordered_json SimServer::firstLine() const {
  nlohmann::ordered_json first;
  first["api"] = apiURL_;
  first["gateway"] = gatewayAddress_;
  first["release"] = releaseURL_;
  first["ca_file"] = caFile_;
  first["manifest"] = releaseURL_ + kManifestPath;
  nlohmann::ordered_json geo;
  // The key drops the first four characters of the name; substr would throw on a name shorter than
  // that.
  for (const auto& [name, path] : GeoApi::paths()) geo[std::string(name).substr(4)] = apiURL_ + path;
  first["geo"] = geo;
  first["email"] = opt_.email;
  first["gateway_user"] = opt_.gatewayUser;
  first["seed"] = opt_.seed;
  first["pool_size"] = pool_.entries().size();
  first["pid"] = ::getpid();
  return first;
}

}  // namespace ostrel::sim
