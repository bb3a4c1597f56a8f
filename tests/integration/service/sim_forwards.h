#pragma once
// A forwarding service against the stand-in service: settings in the current
// XDG_CONFIG_HOME (three ports from a free one, bound on loopback), pool
// sessions taken with the demo account, extraction at the service and its
// gateway upstream. Members are destroyed in reverse: forwards first.
#include <gtest/gtest.h>

#include "../../sim/sim_process.h"
#include "infra/forwarding/gateway_probe.h"
#include "infra/forwarding/listener.h"
#include "infra/forwarding/port_scanner.h"
#include "infra/ostrelapi/ippool_client.h"
#include "service/forwarding_service.h"
#include "service/pool_session_extractor.h"
#include "service/settings_service.h"
#include "storage/kvstore/settings_store.h"
#include "support/child_process.h"

namespace ostrel::service {

struct SimForwards {
  // Call from SetUp; fails the test on a failed step.
  void start(simtest::SimProcess& sim, const Context& ctx, int sessionCount = 1) {
    using namespace std::chrono_literals;
    auto s = storage::kvstore::NewSettingsStore("ostrel-desktop-release");
    ASSERT_TRUE(s) << s.error().message();
    store = std::move(*s);
    settings = std::make_unique<SettingsService>(*store, platform::systemNetworkInfo());
    firstPort = testing::freePort();
    if (firstPort > 65000) firstPort = 40000;
    ASSERT_TRUE(settings->Save(ctx, firstPort, 3));
    ASSERT_TRUE(settings->SaveNetwork(ctx, {"loopback", "", "", "", "", ""}));

    token = simtest::signIn(sim);
    auto rows = simtest::apiGet(sim, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=" +
                                         std::to_string(sessionCount) + "&state=",
                                token)
                    .json();
    for (int i = 0; i < sessionCount; ++i) sessions.push_back(rows["results"][i]["session"]);
    exitIP = rows["results"][0]["ip"];

    dialer = std::make_unique<infra::forwarding::UpstreamSOCKS5Dialer>(sim.gateway(), 8s, nullptr, "demo_main", "ostrel-gw");
    factory = std::make_unique<infra::forwarding::ListenerFactory>(pool, *dialer);
    probe = std::make_unique<infra::forwarding::GatewayProbe>(sim.gateway());
    client = std::make_unique<infra::ostrelapi::IPPoolClient>(sim.api(), sim.api(), 15s);
    extractor = std::make_unique<PoolSessionExtractor>(*client);
    forwards = std::make_unique<ForwardingService>(*settings, scanner, *factory, probe.get(), extractor.get());
  }
  // Releases every forward and closes the settings file.
  void stop() {
    forwards.reset();
    settings.reset();
    store.reset();
  }

  int64_t firstPort = 0;
  std::string token;
  std::vector<std::string> sessions;
  std::string exitIP;
  std::unique_ptr<storage::kvstore::SettingsStore> store;
  std::unique_ptr<SettingsService> settings;
  infra::forwarding::IoPool pool{2};
  infra::forwarding::PortScanner scanner;
  std::unique_ptr<infra::forwarding::UpstreamSOCKS5Dialer> dialer;
  std::unique_ptr<infra::forwarding::ListenerFactory> factory;
  std::unique_ptr<infra::forwarding::GatewayProbe> probe;
  std::unique_ptr<infra::ostrelapi::IPPoolClient> client;
  std::unique_ptr<PoolSessionExtractor> extractor;
  std::unique_ptr<ForwardingService> forwards;
};

}  // namespace ostrel::service
