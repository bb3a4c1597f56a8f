// The forwarding service with real parts: settings in a temporary directory,
// extraction and gateway at the stand-in service, real listeners and scans,
// curl as the client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim_forwards.h"
#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ostrel::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// Holds a port like another program would. A test running beside this one
// may hold it already, which serves as well: it is taken either way.
struct ListeningSocket {
  explicit ListeningSocket(uint16_t port) : s(io) {
    const boost::asio::ip::tcp::endpoint ep(boost::asio::ip::address_v4::loopback(), port);
    boost::system::error_code ec;
    s.open(ep.protocol(), ec);
    if (!ec) s.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec) s.bind(ep, ec);
    if (!ec) s.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec && ec != boost::asio::error::address_in_use) ADD_FAILURE() << "hold port " << port << ": " << ec.message();
  }
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor s;
};

class ForwardingSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-fwd-sim-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "www");
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    f_.start(sim_, ctx_, 2);
  }
  void TearDown() override {
    f_.stop();
    fs::remove_all(dir_);
  }
  std::string proxyOf(const df::Record& r) { return r.LocalIP + ":" + std::to_string(r.LocalPort); }

  simtest::SimProcess sim_;
  Context ctx_ = Context::background();
  fs::path dir_;
  SimForwards f_;
};

TEST_F(ForwardingSimTest, CurlReachesATargetOnTheForwardsSession) {
  auto rec = f_.forwards->Create(ctx_, {f_.sessions[0], f_.exitIP, "IN", "", ""}, 0, f_.token, false);
  ASSERT_TRUE(rec) << rec.error().message();
  EXPECT_EQ(rec->LocalIP, "127.0.0.1");
  EXPECT_EQ(rec->LocalPort, f_.firstPort);
  EXPECT_TRUE(rec->UpstreamOK);

  simtest::TargetServer target;
  auto r = testing::run({"curl", "-sS", "--max-time", "20", "-x", "http://" + proxyOf(*rec),
                         "http://127.0.0.1:" + std::to_string(target.port()) + "/"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "target-ok");
  auto counts = simtest::admin(sim_, "gateway").json();
  EXPECT_EQ(counts["connections"].value(f_.sessions[0], 0), 1) << counts.dump();
}

TEST_F(ForwardingSimTest, PortsHeldByOtherProgramsAreRefused) {
  std::vector<std::unique_ptr<ListeningSocket>> held;
  held.push_back(std::make_unique<ListeningSocket>(static_cast<uint16_t>(f_.firstPort + 1)));
  auto explicitPort = f_.forwards->Create(ctx_, {f_.sessions[0], f_.exitIP, "", "", ""}, f_.firstPort + 1, f_.token, false);
  ASSERT_FALSE(explicitPort);
  EXPECT_TRUE(is(explicitPort.error(), df::ErrPortOccupied)) << explicitPort.error().message();

  held.push_back(std::make_unique<ListeningSocket>(static_cast<uint16_t>(f_.firstPort)));
  held.push_back(std::make_unique<ListeningSocket>(static_cast<uint16_t>(f_.firstPort + 2)));
  auto automatic = f_.forwards->Create(ctx_, {f_.sessions[1], f_.exitIP, "", "", ""}, 0, f_.token, false);
  ASSERT_FALSE(automatic);
  EXPECT_TRUE(is(automatic.error(), df::ErrPortUnavailable)) << automatic.error().message();
}

TEST_F(ForwardingSimTest, LiveFiguresWhileDownloadingAndReleaseEndsTheTunnel) {
  // Larger than every buffer on the way (the server's, the relay's and curl's
  // socket buffers grow to several MiB each on loopback): what does not fit
  // keeps the tunnel open while curl reads slowly. A 4 MiB file fitted, the
  // whole download ended at once, and the tunnel was gone before it was seen.
  std::ofstream(dir_ / "www" / "big.bin", std::ios::binary) << std::string(64 << 20, 'x');
  auto rec = f_.forwards->Create(ctx_, {f_.sessions[0], f_.exitIP, "", "", ""}, 0, f_.token, false);
  ASSERT_TRUE(rec) << rec.error().message();
  const uint16_t webPort = testing::freePort();
  testing::ChildProcess web({"python3", "-m", "http.server", std::to_string(webPort), "--bind", "127.0.0.1", "-d",
                             (dir_ / "www").string()});
  ASSERT_TRUE(testing::waitForPort(webPort));
  testing::ChildProcess download({"curl", "-sS", "--limit-rate", "100k", "-o", "/dev/null", "--socks5-hostname",
                                  proxyOf(*rec), "http://127.0.0.1:" + std::to_string(webPort) + "/big.bin"});
  std::vector<df::Record> list;
  for (int i = 0; i < 500; ++i) {
    list = f_.forwards->List(ctx_);
    if (!list.empty() && list[0].InUse && list[0].BytesReceived > 0) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].InUse);
  EXPECT_EQ(list[0].OpenConnections, 1);
  EXPECT_EQ(list[0].ConnectionsServed, 1);
  EXPECT_GT(list[0].BytesReceived, 0u);
  EXPECT_TRUE(list[0].UpstreamOK);

  const size_t sockets = testing::openSocketCount();
  EXPECT_TRUE(f_.forwards->Release(ctx_, rec->LocalPort));  // returns once the tunnel has ended
  EXPECT_LT(testing::openSocketCount(), sockets) << "the tunnel's sockets are gone";
  EXPECT_TRUE(f_.forwards->List(ctx_).empty());
  download.kill(SIGTERM);
}

}  // namespace
}  // namespace ostrel::service
