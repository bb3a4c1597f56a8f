/*
 * Fills the gaps in a set of backend services with real service objects over inert fakes. The
 * fakes either fail at once, report nothing available, or keep their data in memory.
 * withFakeServices() leaves the services a test supplied alone and builds the rest. Fakes that a
 * service takes by reference are stored in the returned object's `keepAlive` list.
 */
#include "support/fake_services.h"

#include <map>
#include <mutex>

#include "domain/programproxy/errors.h"
#include "domain/settings/store.h"
#include "storage/keyring/memory_session_store.h"

namespace ostrel::testing {
namespace {

namespace dp = domain::ippool;
namespace dm = domain::myip;
namespace df = domain::forwarding;
namespace pp = domain::programproxy;

// The one error that the offline clients below return, so a test can recognise it whichever
// service it calls.
Error offline() { return Error("offline"); }

struct OfflineLogin : domain::auth::Client {
  Result<domain::auth::Session> Login(const Context&, const domain::auth::Credentials&) const override {
    return offline();
  }
};

struct OfflinePool : dp::Client {
  Result<dp::QueryResult> Query(const Context&, std::string_view, const dp::QueryFilter&) const override {
    return offline();
  }
  Result<dp::OptionResult> QueryOptions(const Context&, std::string_view, const dp::OptionFilter&) const override {
    return offline();
  }
  Result<dp::RegionResult> QueryRegions(const Context&) const override { return offline(); }
};

struct OfflineMyIP : dm::Client {
  Result<dm::QueryResult> Query(const Context&, std::string_view, const dm::QueryFilter&) const override {
    return offline();
  }
  Result<std::vector<dm::Country>> QueryCountries(const Context&, std::string_view, std::string_view) const override {
    return offline();
  }
};

struct OfflineBalance : domain::balance::Client {
  Result<domain::balance::UserBalance> Query(const Context&, std::string_view) const override { return offline(); }
};

// Keeps programs in a map under their ID, so List returns them in order of ID and not in the order
// they were saved. The mutex lets calls come from several threads.
struct MemoryPrograms : pp::Store {
  Status Save(const Context&, const pp::Program& p) override {
    std::lock_guard lock(mu);
    // Saving an ID that is already there replaces the earlier program.
    programs[p.ID] = p;
    return ok();
  }
  Result<std::vector<pp::Program>> List(const Context&) override {
    std::lock_guard lock(mu);
    std::vector<pp::Program> out;
    for (const auto& [id, p] : programs) out.push_back(p);
    return out;
  }
  Status Delete(const Context&, std::string_view id) override {
    std::lock_guard lock(mu);
    // erase returns the number of entries removed, so 0 means that the ID was unknown.
    if (programs.erase(std::string(id)) == 0) return pp::ErrProgramNotFound;
    return ok();
  }
  std::mutex mu;
  std::map<std::string, pp::Program, std::less<>> programs;
};

struct NoIcons : pp::IconExtractor {
  Result<std::string> ExtractBase64(std::string_view) override { return Error("no icon"); }
};

// Holds one settings value in memory. Until the first Save, Load reports ErrSettingsNotFound
// rather than default values.
struct MemorySettings : domain::settings::Store {
  Result<domain::settings::AppSettings> Load(const Context&) override {
    std::lock_guard lock(mu);
    if (!stored) return domain::settings::ErrSettingsNotFound;
    return *stored;
  }
  Status Save(const Context&, const domain::settings::AppSettings& s) override {
    std::lock_guard lock(mu);
    stored = s;
    return ok();
  }
  std::mutex mu;
  std::optional<domain::settings::AppSettings> stored;
};

// Having no interfaces is a successful, empty answer here, not an error.
struct NoNetwork : platform::NetworkInfo {
  Result<std::vector<platform::OsInterface>> interfaces() override { return std::vector<platform::OsInterface>{}; }
  std::vector<platform::DefaultRoute> defaultRoutes(const Context&) override { return {}; }
  std::string defaultSourceIPv4(const Context&) override { return {}; }
};

// The scan succeeds but finds nothing, whatever range is asked for.
struct NoFreePorts : df::PortScanner {
  Result<std::vector<int64_t>> ScanAvailable(const Context&, std::string_view, int64_t, int64_t) override {
    return std::vector<int64_t>{};
  }
};

// Start fails for every address and port, so no real socket is opened through it.
struct RefusingFactory : df::ListenerFactory {
  Result<std::unique_ptr<df::Listener>> Start(std::string_view, uint16_t, std::string_view) override {
    return Error("listening is off in this test");
  }
};

// Stores a share of `p` in `s` and returns a plain reference to the object. The reference stays
// valid after the local pointer is gone because `keepAlive` still owns the object.
template <typename T>
T& keep(backend::Services& s, std::shared_ptr<T> p) {
  s.keepAlive.push_back(p);
  return *p;
}

}  // namespace

Result<domain::settings::AppSettings> LoopbackRange::Get(const Context&) {
  domain::settings::AppSettings s;
  s.StartPort = 10000;
  s.PortCount = 200;
  s.Network.IPv4 = "127.0.0.1";
  return s;
}

// Both ends are included: 10000 to 10002 gives three ports, and a start above the end gives an
// empty list. No socket is tried.
Result<std::vector<int64_t>> EveryPortFree::ScanAvailable(const Context&, std::string_view, int64_t start,
                                                          int64_t end) {
  std::vector<int64_t> out;
  for (int64_t p = start; p <= end; ++p) out.push_back(p);
  return out;
}

// Takes `s` by value, so the caller's copy keeps its null entries. The services are checked one by
// one, and those already set are left as they are.
backend::Services withFakeServices(backend::Services s) {
  if (!s.auth) {
    s.auth = std::make_shared<service::AuthService>(std::make_shared<OfflineLogin>(),
                                                    std::make_shared<storage::keyring::MemorySessionStore>());
  }
  if (!s.ipPool) s.ipPool = std::make_shared<service::IPPoolService>(std::make_shared<OfflinePool>());
  if (!s.myIP) s.myIP = std::make_shared<service::MyIPService>(std::make_shared<OfflineMyIP>());
  if (!s.balance) s.balance = std::make_shared<service::BalanceService>(std::make_shared<OfflineBalance>());
  if (!s.programs) {
    // The program service gets its store as a reference, so keep() has to own it; the icon
    // extractor is passed as a shared pointer and needs no such help.
    auto& store = keep(s, std::make_shared<MemoryPrograms>());
    s.programs = std::make_shared<service::programproxy::ProgramProxyService>(
        store, std::make_shared<NoIcons>(), service::programproxy::ProgramProxyService::Options{{}, "", std::chrono::milliseconds(0)});
  }
  // This must come before the forwarding service, which dereferences `s.settings`.
  if (!s.settings) {
    auto& store = keep(s, std::make_shared<MemorySettings>());
    auto& net = keep(s, std::make_shared<NoNetwork>());
    s.settings = std::make_shared<service::SettingsService>(store, net);
  }
  if (!s.forwards) {
    auto& scanner = keep(s, std::make_shared<NoFreePorts>());
    auto& factory = keep(s, std::make_shared<RefusingFactory>());
    // Uses the caller's own settings service if one was given, so a scripted port range reaches
    // forwarding too.
    s.forwards = std::make_shared<service::ForwardingService>(*s.settings, scanner, factory, nullptr, nullptr);
  }
  if (!s.localNet) {
    // An empty provider list: there is nothing to ask about the local network.
    s.localNet = std::make_shared<service::LocalNetworkService>(
        std::vector<std::shared_ptr<const domain::localnetwork::Provider>>{});
  }
  if (!s.storeNotices) s.storeNotices = std::make_shared<backend::StoreNotices>();
  return s;
}

}  // namespace ostrel::testing
