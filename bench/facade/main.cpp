// ostrel-bench-facade: one forward opened the way the program opens it, for
// the benchmarks: BuildBackend() with the session in the system keyring, the
// account signed in through the facade, the first pool row extracted and
// forwarded on a loopback port. Every relayed connection therefore reads the
// Secret Service for its gateway credentials.
//
//   ostrel-bench-facade [--provider-calls N] [--session-cache-ms MS]
//
// The service comes from OSTREL_API_BASE_URL, OSTREL_IPPOOL_QUERY_BASE_URL,
// OSTREL_IPPOOL_REGION_BASE_URL and OSTREL_UPSTREAM_ADDR as for the program;
// the account from OSTREL_BENCH_EMAIL and OSTREL_BENCH_PASSWORD.
//
// Needs a reachable, unlocked Secret Service (a private gnome-keyring will do)
// and a writable configuration directory. Prints "listening IP:PORT" once the
// forward is open and holds it until SIGINT or SIGTERM, then signs out.
//
// --provider-calls N first times N lookups of the gateway credentials through
// a provider wired like the program's (session store in the keyring), on one
// thread and on as many threads as the dialer uses for them, and prints
//   provider threads=T calls=N us_per_call=X calls_per_s=Y cpu_us_per_call=Z
// (the wall time of one lookup as its thread sees it, the lookups per second
// of all threads, and this process's CPU per lookup, all its threads).
//
// --session-cache-ms MS is an experiment, not the program's behaviour: the
// keyring's answer is kept for MS milliseconds (a save or clear through this
// process drops it), to see what such a cache would gain per connection.
#include <atomic>
#include <chrono>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/api.h"
#include "bootstrap/bootstrap.h"
#include "common/log.h"
#include "common/strings.h"
#include "config/config.h"
#include "infra/ostrelapi/auth_client.h"
#include "platform/broken_pipe.h"
#include "platform/process_limits.h"
#include "platform/stop_signals.h"
#include "service/auth_service.h"
#include "storage/keyring/session_store.h"

namespace {

using namespace ostrel;

constexpr std::string_view kUsage =
    "usage: ostrel-bench-facade [--provider-calls N] [--session-cache-ms MS]\n"
    "\n"
    "Signs in (OSTREL_BENCH_EMAIL, OSTREL_BENCH_PASSWORD) through the program's facade with the\n"
    "session kept in the system keyring, opens a forward of the first IP-pool row on a loopback\n"
    "port, prints \"listening IP:PORT\" and holds it until SIGINT or SIGTERM. The service is\n"
    "the one the OSTREL_* variables name.\n";

// The experiment of --session-cache-ms: the store's last answer, kept for a
// while. Only successful loads are kept; errors and "nothing stored" go to the
// keyring every time.
class CachedSessionStore : public domain::auth::SessionStore {
 public:
  CachedSessionStore(std::shared_ptr<domain::auth::SessionStore> inner, std::chrono::milliseconds ttl)
      : inner_(std::move(inner)), ttl_(ttl) {}

  Status Clear(const Context& ctx) override {
    drop();
    return inner_->Clear(ctx);
  }
  Status Save(const Context& ctx, const domain::auth::Session& session) override {
    drop();
    return inner_->Save(ctx, session);
  }
  Result<domain::auth::Session> Load(const Context& ctx) override {
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mu_);
      if (kept_ && now < keptUntil_) return *kept_;
    }
    auto loaded = inner_->Load(ctx);
    if (loaded) {
      std::lock_guard lock(mu_);
      kept_ = *loaded;
      keptUntil_ = now + ttl_;
    }
    return loaded;
  }

 private:
  void drop() {
    std::lock_guard lock(mu_);
    kept_.reset();
  }

  std::shared_ptr<domain::auth::SessionStore> inner_;
  const std::chrono::milliseconds ttl_;
  std::mutex mu_;
  std::optional<domain::auth::Session> kept_;
  std::chrono::steady_clock::time_point keptUntil_;
};

// The lookups the dialer makes run on this many threads (its blocking pool).
constexpr unsigned kDialerLookupThreads = 2;

int fail(std::string_view what, const Error& err) {
  std::cerr << "ostrel-bench-facade: " << what << ": " << err.message() << "\n";
  return 1;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// User plus system CPU of this process so far, in seconds.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// Times `calls` lookups spread over `threads` threads; false when one fails.
bool timeProvider(const infra::forwarding::CredentialProvider& provider, unsigned threads, long calls) {
  std::atomic<long> failures{0};
  const double cpuStart = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      const long share = calls / threads + (t < calls % threads ? 1 : 0);
      workers.emplace_back([&provider, &failures, share] {
        for (long i = 0; i < share; ++i) {
          auto got = provider(Context::background());
          if (!got || got->user.empty()) failures.fetch_add(1);
        }
      });
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = processCpuSeconds() - cpuStart;
  if (failures.load() != 0) {
    std::cerr << "ostrel-bench-facade: " << failures.load() << " of " << calls << " credential lookups failed\n";
    return false;
  }
  const auto n = static_cast<double>(calls);
  std::cout << fmt::format("provider threads={} calls={} us_per_call={:.1f} calls_per_s={:.0f} cpu_us_per_call={:.1f}",
                           threads, calls, secs * 1e6 / n * threads, n / secs, cpu * 1e6 / n)
            << std::endl;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignoreBrokenPipe();
  long providerCalls = 0;
  long cacheMs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--provider-calls" && i + 1 < argc) {
      auto n = parseInt(argv[++i]);
      if (!n || *n < 1 || *n > 1000000) {
        std::cerr << "ostrel-bench-facade: --provider-calls needs a number from 1 to 1000000\n";
        return 2;
      }
      providerCalls = *n;
      continue;
    }
    if (arg == "--session-cache-ms" && i + 1 < argc) {
      auto n = parseInt(argv[++i]);
      if (!n || *n < 1 || *n > 3600000) {
        std::cerr << "ostrel-bench-facade: --session-cache-ms needs a number from 1 to 3600000\n";
        return 2;
      }
      cacheMs = *n;
      continue;
    }
    std::cerr << "ostrel-bench-facade: unknown argument " << arg << "\n\n" << kUsage;
    return 2;
  }
  const std::string email = envText("OSTREL_BENCH_EMAIL");
  const std::string password = envText("OSTREL_BENCH_PASSWORD");
  if (email.empty() || password.empty()) {
    std::cerr << "ostrel-bench-facade: set OSTREL_BENCH_EMAIL and OSTREL_BENCH_PASSWORD\n";
    return 2;
  }

  const platform::StopSignals stop;  // before any thread starts
  platform::raiseOpenFileLimit();

  auto keyring = [cacheMs](const std::string& service,
                           const std::string& account) -> std::shared_ptr<domain::auth::SessionStore> {
    auto store = std::make_shared<storage::keyring::SessionStore>(service, account);
    if (cacheMs == 0) return store;
    return std::make_shared<CachedSessionStore>(store, std::chrono::milliseconds(cacheMs));
  };
  auto built = cacheMs == 0 ? bootstrap::BuildBackend() : bootstrap::BuildBackend(config::Default(), keyring);
  if (!built) return fail("build backend", built.error());
  std::unique_ptr<backend::API> api = std::move(*built);
  const Context ctx = Context::background();

  if (auto in = api->Login(ctx, backend::LoginRequest{email, password}); !in) return fail("sign in", in.error());
  // The forward binds only the loopback address, on any free port of the range.
  backend::SaveNetworkSettingsRequest loopback;
  loopback.mode = "loopback";
  if (auto net = api->SaveNetworkSettings(ctx, loopback); !net) return fail("network settings", net.error());

  backend::QueryIPPoolRequest query;
  query.page = 1;
  query.pageSize = 1;
  auto page = api->QueryIPPool(ctx, query);
  if (!page) return fail("query ip pool", page.error());
  const auto& rows = (*page)["results"];
  if (!rows.is_array() || rows.empty()) {
    std::cerr << "ostrel-bench-facade: the IP pool is empty\n";
    return 1;
  }
  const auto& row = rows.front();
  backend::CreateForwardRequest req;
  req.session = row.value("session", "");
  req.exitIP = row.value("ip", "");
  req.country = row.value("country_short", "");
  req.source = "ip_pool";  // extracted at the service, as the pool page does
  auto fwd = api->CreateForward(ctx, req);
  if (!fwd) return fail("create forward", fwd.error());
  const std::string ip = (*fwd).value("local_ip", "");
  const int64_t port = (*fwd).value("local_port", int64_t{0});

  if (providerCalls > 0) {
    // The same wiring as the dialer's provider, over its own keyring store of
    // the same item.
    const config::Config cfg = config::Default();
    std::string base = cfg.APIBaseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto client = std::make_shared<infra::ostrelapi::AuthClient>(base, cfg.APITimeout);
    auto store = keyring(cfg.KeyringService, cfg.KeyringAccount);
    auto auth = std::make_shared<service::AuthService>(client, store);
    const auto provider = bootstrap::makeCredentialProvider(auth, client);
    if (!timeProvider(provider, 1, providerCalls) || !timeProvider(provider, kDialerLookupThreads, providerCalls)) {
      return 1;
    }
  }

  std::cout << "listening " << joinHostPort(ip, std::to_string(port)) << std::endl;

  const int sig = stop.wait();
  log::printf("[forwarding] stopping on signal {}", sig);
  if (auto out = api->Logout(ctx); !out) return fail("sign out", out.error());
  return 0;
}
