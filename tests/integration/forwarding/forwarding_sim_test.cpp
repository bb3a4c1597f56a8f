// The forwarding service with real parts: settings in a temporary directory,
// extraction and gateway at the stand-in service, real listeners and scans,
// curl as the client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../sim/sim_process.h"
#include "infra/forwarding/gateway_probe.h"
#include "infra/forwarding/listener_factory.h"
#include "infra/forwarding/port_scanner.h"
#include "infra/ostrelapi/ippool_client.h"
#include "service/forwarding_service.h"
#include "service/pool_session_extractor.h"
#include "service/settings_service.h"
#include "storage/kvstore/settings_store.h"
#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ostrel::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


struct ListeningSocket {  // holds a port like another program would
  explicit ListeningSocket(uint16_t port) : s(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port)) {}
  // Declared before s, which is built on it and has to be destroyed first. It is not run: binding
  // and listening already hold the port, and no connection needs to be accepted.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor s;
};

class ForwardingSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("ostrel-fwd-sim-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "www");
    // 4 << 20 is 4194304 bytes. At curl's limit of 100k (102400 bytes a second) that lasts about
    // 41 seconds, so the download is still running when the release is tested.
    std::ofstream(dir_ / "www" / "big.bin", std::ios::binary) << std::string(4 << 20, 'x');
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // Opened after XDG_CONFIG_HOME points into dir_, so that a store which follows that variable
    // stays out of the user's own configuration.
    auto store = storage::NewSettingsStore("ostrel-desktop-release");
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
    settings_ = std::make_unique<SettingsService>(*store_, platform::systemNetworkInfo());
    start_ = testing::freePort();
    // The tests also use start_ + 1 and start_ + 2, and cast them to uint16_t. From 65535 the next
    // port would wrap to 0, so a high start is replaced by one with room above it.
    if (start_ > 65000) start_ = 40000;
    // The range is three ports long: start_, start_ + 1 and start_ + 2. The test of held ports
    // relies on this when it fills the range.
    ASSERT_TRUE(settings_->Save(ctx_, start_, 3));
    ASSERT_TRUE(settings_->SaveNetwork(ctx_, {"loopback", "", "", "", "", ""}));

    token_ = simtest::signIn(sim_);
    // Two rows are asked for because the tests need two different sessions.
    auto row = simtest::apiGet(sim_, "/rrp/ip/query?asn=&city=&country=&page=1&page_size=2&state=", token_).json();
    session_ = row["results"][0]["session"];
    session2_ = row["results"][1]["session"];
    exitIP_ = row["results"][0]["ip"];

    // With no credentials callback, the account name and password are handed over directly. The
    // dialer comes before the factory, which is given a reference to it.
    dialer_ = std::make_unique<forwarding::UpstreamSOCKS5Dialer>(sim_.gateway(), 8s, nullptr, "demo_main", "ostrel-gw");
    factory_ = std::make_unique<forwarding::ListenerFactory>(pool_, *dialer_);
    probe_ = std::make_unique<forwarding::GatewayProbe>(sim_.gateway());
    client_ = std::make_unique<infra::ostrelapi::IPPoolClient>(sim_.api(), sim_.api(), 15s);
    extractor_ = std::make_unique<PoolSessionExtractor>(*client_);
    // Built last, from references and raw pointers to the parts above; the fixture keeps owning
    // those parts.
    svc_ = std::make_unique<ForwardingService>(*settings_, scanner_, *factory_, probe_.get(), extractor_.get());
  }
  void TearDown() override {
    // The service goes first because it was built on the settings, and they in turn on the store.
    // The directory is removed once nothing is left that was built on it.
    svc_.reset();
    settings_.reset();
    store_.reset();
    fs::remove_all(dir_);
  }
  std::string proxyOf(const df::Record& r) { return r.LocalIP + ":" + std::to_string(r.LocalPort); }

  simtest::SimProcess sim_;
  Context ctx_ = Context::background();
  fs::path dir_;
  int64_t start_ = 0;
  std::string token_, session_, session2_, exitIP_;
  std::unique_ptr<storage::SettingsStore> store_;
  std::unique_ptr<SettingsService> settings_;
  forwarding::IoPool pool_{2};
  forwarding::PortScanner scanner_;
  std::unique_ptr<forwarding::UpstreamSOCKS5Dialer> dialer_;
  std::unique_ptr<forwarding::ListenerFactory> factory_;
  std::unique_ptr<forwarding::GatewayProbe> probe_;
  std::unique_ptr<infra::ostrelapi::IPPoolClient> client_;
  std::unique_ptr<PoolSessionExtractor> extractor_;
  std::unique_ptr<ForwardingService> svc_;
};

TEST_F(ForwardingSimTest, CurlReachesATargetOnTheForwardsSession) {
  // Port 0 asks for an automatic choice. With the range free, that is its first port, start_.
  auto rec = svc_->Create(ctx_, {session_, exitIP_, "IN", "", ""}, 0, token_, false);
  ASSERT_TRUE(rec) << rec.error().message();
  EXPECT_EQ(rec->LocalIP, "127.0.0.1");
  EXPECT_EQ(rec->LocalPort, start_);
  EXPECT_TRUE(rec->UpstreamOK);

  simtest::TargetServer target;
  auto r = testing::run({"curl", "-sS", "--max-time", "20", "-x", "http://" + proxyOf(*rec),
                         "http://127.0.0.1:" + std::to_string(target.port()) + "/"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "target-ok");
  // The gateway counts connections by session, so a count of 1 shows that curl's request left
  // through this forward's session. The default of 0 turns a missing entry into a failed
  // expectation.
  auto counts = simtest::admin(sim_, "gateway").json();
  EXPECT_EQ(counts["connections"].value(session_, 0), 1) << counts.dump();
}

TEST_F(ForwardingSimTest, PortsHeldByOtherProgramsAreRefused) {
  // Held by pointer because an io_context can be neither copied nor moved.
  std::vector<std::unique_ptr<ListeningSocket>> held;
  held.push_back(std::make_unique<ListeningSocket>(static_cast<uint16_t>(start_ + 1)));
  // A port named by the caller is not swapped for a free neighbour: start_ is still free here, yet
  // the call fails.
  auto explicitPort = svc_->Create(ctx_, {session_, exitIP_, "", "", ""}, start_ + 1, token_, false);
  ASSERT_FALSE(explicitPort);
  EXPECT_TRUE(is(explicitPort.error(), df::ErrPortOccupied)) << explicitPort.error().message();

  // These two fill the rest of the range, so the automatic choice has nothing left. It reports a
  // different error from the explicit port above.
  held.push_back(std::make_unique<ListeningSocket>(static_cast<uint16_t>(start_)));
  held.push_back(std::make_unique<ListeningSocket>(static_cast<uint16_t>(start_ + 2)));
  auto automatic = svc_->Create(ctx_, {session2_, exitIP_, "", "", ""}, 0, token_, false);
  ASSERT_FALSE(automatic);
  EXPECT_TRUE(is(automatic.error(), df::ErrPortUnavailable)) << automatic.error().message();
}

TEST_F(ForwardingSimTest, LiveFiguresWhileDownloadingAndReleaseEndsTheTunnel) {
  auto rec = svc_->Create(ctx_, {session_, exitIP_, "", "", ""}, 0, token_, false);
  ASSERT_TRUE(rec) << rec.error().message();
  const uint16_t webPort = testing::freePort();
  testing::ChildProcess web({"python3", "-m", "http.server", std::to_string(webPort), "--bind", "127.0.0.1", "-d",
                             (dir_ / "www").string()});
  ASSERT_TRUE(testing::waitForPort(webPort));
  testing::ChildProcess download({"curl", "-sS", "--limit-rate", "100k", "-o", "/dev/null", "--socks5-hostname",
                                  proxyOf(*rec), "http://127.0.0.1:" + std::to_string(webPort) + "/big.bin"});
  std::vector<df::Record> list;
  // Polls for at most 500 * 20 ms = 10 s. If traffic never shows, the loop just ends and the
  // expectations below report it.
  for (int i = 0; i < 500; ++i) {
    list = svc_->List(ctx_);
    if (!list.empty() && list[0].InUse && list[0].BytesReceived > 0) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].InUse);
  EXPECT_EQ(list[0].OpenConnections, 1);
  EXPECT_EQ(list[0].ConnectionsServed, 1);
  EXPECT_GT(list[0].BytesReceived, 0u);
  EXPECT_TRUE(list[0].UpstreamOK);

  // Taken while the tunnel is still open, so that its sockets are part of the number which has to
  // drop.
  const size_t sockets = testing::openSocketCount();
  EXPECT_TRUE(svc_->Release(ctx_, rec->LocalPort));  // returns once the tunnel has ended
  EXPECT_LT(testing::openSocketCount(), sockets) << "the tunnel's sockets are gone";
  EXPECT_TRUE(svc_->List(ctx_).empty());
  // curl may still be reading buffered data at its limited rate, so it is ended here.
  download.kill(SIGTERM);
}

}  // namespace
}  // namespace ostrel::service
