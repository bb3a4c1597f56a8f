/*
 * Wires the program's object graph: API clients first, then the two local stores, the services on
 * top of them, and last the forwarding chain from dialer to forwarding service. Several
 * constructors are handed dereferenced objects, so their owners are also put in
 * Services::keepAlive, which moves into the facade with everything else. A store that does not
 * open ends the build early with a wrapped error. Later, the credential provider built here joins
 * the auth service and the auth client whenever it is asked for a gateway login.
 */
#include "bootstrap/bootstrap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/strings.h"
#include "infra/forwarding/gateway_probe.h"
#include "infra/forwarding/io_pool.h"
#include "infra/forwarding/listener.h"
#include "infra/forwarding/port_scanner.h"
#include "infra/ipgeo/providers.h"
#include "infra/ostrelapi/balance_client.h"
#include "infra/ostrelapi/ippool_client.h"
#include "infra/ostrelapi/myip_client.h"
#include "platform/icon.h"
#include "platform/network.h"
#include "service/ippool_service.h"
#include "service/myip_service.h"
#include "service/pool_session_extractor.h"
#include "storage/keyring/session_store.h"
#include "storage/kvstore/program_store.h"
#include "storage/kvstore/settings_store.h"

namespace ostrel::bootstrap {

namespace api = infra::ostrelapi;

namespace {

// Strips all trailing slashes, so "host/api//" becomes "host/api" and a text of slashes alone
// becomes empty.
std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Keeps an object alive for as long as the facade lives.
template <typename T>
T& keep(backend::Services& s, std::shared_ptr<T> p) {
  // The list takes its own share of the object, so the returned reference stays valid after the
  // caller's pointer is gone.
  s.keepAlive.push_back(p);
  return *p;
}

}  // namespace

bool debugUpstreamLine() {
  const char* v = std::getenv("OSTREL_DEBUG_HTTP");
  // Unset counts as off, and so do other values such as "true" or "0"; " 1 " counts as on.
  return v != nullptr && lower(trimView(v)) == "1";
}

infra::forwarding::CredentialProvider makeCredentialProvider(std::shared_ptr<const service::AuthService> auth,
                                                      std::shared_ptr<const api::AuthClient> client) {
  // The lambda owns a share of both objects, so it can be called long after the function that made
  // it has returned.
  return [auth = std::move(auth), client = std::move(client)](const Context& ctx)
             -> Result<infra::forwarding::GatewayCredentials> {
    OSTREL_TRY(auto check, auth->GetSession(ctx));
    // Being signed out is not an error here: the result is a success holding an empty pair.
    if (!check.authenticated) return infra::forwarding::GatewayCredentials{};
    const auto& s = check.session;
    std::string user = trim(s.ProxyUsername);
    std::string pass = trim(s.ProxyPassword);
    // Both halves must be non-blank after trimming. A username with a blank password is not used
    // by itself; the token is tried next, and the pair it loads replaces both.
    if (!user.empty() && !pass.empty()) return infra::forwarding::GatewayCredentials{std::move(user), std::move(pass)};
    if (trimView(s.Token).empty()) return infra::forwarding::GatewayCredentials{};
    OSTREL_TRY(auto loaded, client->GetProxyCredentials(ctx, s.Token));
    return infra::forwarding::GatewayCredentials{std::move(loaded.username), std::move(loaded.password)};
  };
}

Result<std::unique_ptr<backend::API>> BuildBackend() {
  return BuildBackend(config::Default(), [](const std::string& service, const std::string& account) {
    return std::make_shared<storage::keyring::SessionStore>(service, account);
  });
}

Result<std::unique_ptr<backend::API>> BuildBackend(const config::Config& cfg, const SessionStoreFactory& sessions) {
  if (debugUpstreamLine()) {
    std::fprintf(stdout, "[forwarding] upstream_addr=%s\n", cfg.UpstreamAddr.c_str());
    std::fflush(stdout);
  }
  const std::string base = withoutTrailingSlash(cfg.APIBaseURL);
  auto authClient = std::make_shared<api::AuthClient>(base, cfg.APITimeout);
  auto balanceClient = std::make_shared<api::BalanceClient>(base, cfg.APITimeout);
  auto poolClient =
      std::make_shared<api::IPPoolClient>(cfg.IPPoolQueryBaseURL, cfg.IPPoolRegionBaseURL, cfg.IPPoolTimeout);
  auto myIPClient = std::make_shared<api::MyIPClient>(base, cfg.APITimeout);
  std::shared_ptr<domain::auth::SessionStore> sessionStore = sessions(cfg.KeyringService, cfg.KeyringAccount);

  auto notices = std::make_shared<backend::StoreNotices>();
  storage::kvstore::DamagedRecordOptions damaged;
  // Set before either store is opened, because both receive these options at opening. The callback
  // holds its own share of the notices, so it does not depend on this function's locals. The time
  // is cut to whole Unix seconds: 1.9 s becomes 1.
  damaged.onSetAside = [notices](const storage::kvstore::SetAsideRecord& r) {
    notices->add(backend::StoreNotice{r.file, r.bucket, r.key, r.backupKey,
                                      std::chrono::duration_cast<std::chrono::seconds>(r.at.time_since_epoch()).count()});
  };
  auto settingsStore = storage::kvstore::NewSettingsStore(cfg.KeyringService, damaged);
  if (!settingsStore) return wrap("init settings store: %w", settingsStore.error());
  auto programStore = storage::kvstore::NewProgramStore(cfg.KeyringService, damaged);
  if (!programStore) return wrap("init program store: %w", programStore.error());

  backend::Services s;
  s.storeNotices = notices;
  // Moved out of the Results into shared ownership, which keep() needs; the Results' own pointers
  // must not be used after this.
  std::shared_ptr<storage::kvstore::SettingsStore> settingsStoreP = std::move(*settingsStore);
  std::shared_ptr<storage::kvstore::ProgramStore> programStoreP = std::move(*programStore);
  keep(s, settingsStoreP);
  keep(s, programStoreP);

  s.auth = std::make_shared<service::AuthService>(authClient, sessionStore);
  s.ipPool = std::make_shared<service::IPPoolService>(poolClient);
  s.myIP = std::make_shared<service::MyIPService>(myIPClient);
  s.programs = std::make_shared<service::programproxy::ProgramProxyService>(*programStoreP, std::make_shared<platform::Extractor>());
  s.settings = std::make_shared<service::SettingsService>(*settingsStoreP, platform::systemNetworkInfo());
  s.balance = std::make_shared<service::BalanceService>(balanceClient);

  s.localNet = std::make_shared<service::LocalNetworkService>(infra::ipgeo::NewProviders());

  // Needs s.auth, so the auth service has to be created first: the provider copies the pointer now
  // and would keep a null one.
  auto& dialer = keep(s, std::make_shared<infra::forwarding::UpstreamSOCKS5Dialer>(
                             cfg.UpstreamAddr, cfg.UpstreamTimeout, makeCredentialProvider(s.auth, authClient),
                             cfg.UpstreamUser, cfg.UpstreamPassword));
  auto& pool = keep(s, std::make_shared<infra::forwarding::IoPool>());
  // Built from the pool and the dialer, hence after both.
  auto& factory = keep(s, std::make_shared<infra::forwarding::ListenerFactory>(pool, dialer));
  auto& probe = keep(s, std::make_shared<infra::forwarding::GatewayProbe>(cfg.UpstreamAddr, std::chrono::seconds(2)));
  auto& scanner = keep(s, std::make_shared<infra::forwarding::PortScanner>());
  auto& extractor = keep(s, std::make_shared<service::PoolSessionExtractor>(*poolClient));
  // The extractor was given the client dereferenced, so the client is kept as well and does not
  // rely on the IP pool service to hold it.
  keep(s, poolClient);
  // Dereferences s.settings, which must therefore be set by now. The scanner, factory, probe and
  // extractor are all held by keepAlive.
  s.forwards = std::make_shared<service::ForwardingService>(*s.settings, scanner, factory, &probe, &extractor);
  // Moving s moves only the pointers. The objects stay where they are on the heap, so the
  // references handed out above remain good.
  return std::make_unique<backend::API>(std::move(s));
}

}  // namespace ostrel::bootstrap
