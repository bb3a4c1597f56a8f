// The forwarding engine with real peers on loopback: microsocks as the
// upstream gateway, curl as the client, Python's HTTP server and OpenSSL's TLS
// server as targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <chrono>
#include <csignal>
#include <thread>

#include "infra/forwarding/listener.h"
#include "support/child_process.h"
#include "support/tcp_client.h"

namespace ostrel::infra::forwarding {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::freePort;
using testing::run;
using testing::waitForPort;
using namespace std::chrono_literals;

// microsocks below accepts one user name, alice-zone-custom-session-s1. The dialer is given just
// kUser and the session, so a download succeeds only if it joins them in exactly that form.
constexpr const char* kUser = "alice";
constexpr const char* kSession = "s1";
constexpr const char* kPassword = "gw-secret";

// Peers shared by every test of this file: started once, stopped at the end.
class Peers : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ostrel-peers-" + std::to_string(::getpid()));
    fs::create_directories(dir / "www");
    // The fixed seed gives the same bytes on each run. Varied bytes, unlike one repeated
    // character, also reveal chunks that arrive swapped or twice.
    std::mt19937 rng(7);
    payload.resize(3 << 20);
    for (auto& c : payload) c = static_cast<char>(rng());
    std::ofstream(dir / "www" / "blob.bin", std::ios::binary) << payload;

    // Each port is asked for just before its process starts, since the number is known to be free
    // only at that moment.
    httpPort = freePort();
    http = std::make_unique<ChildProcess>(std::vector<std::string>{
        "python3", "-m", "http.server", std::to_string(httpPort), "--bind", "127.0.0.1", "-d", (dir / "www").string()});
    gatewayPort = freePort();
    gateway = std::make_unique<ChildProcess>(std::vector<std::string>{
        "microsocks", "-i", "127.0.0.1", "-p", std::to_string(gatewayPort), "-u",
        std::string(kUser) + "-zone-custom-session-" + kSession, "-P", kPassword});
    // A second server without a user name or password, for the test whose session is itself a
    // server address.
    openPort = freePort();
    openGateway = std::make_unique<ChildProcess>(
        std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(openPort)});

    auto key = (dir / "key.pem").string();
    auto cert = (dir / "cert.pem").string();
    // Has to finish before s_server starts, which reads both files. The certificate is
    // self-signed, hence curl's -k in the TLS test.
    run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
         "-subj", "/CN=127.0.0.1"});
    tlsPort = freePort();
    // With -www the server answers a request with a status page that contains its own command
    // line. The TLS test looks for "s_server" in it.
    tls = std::make_unique<ChildProcess>(std::vector<std::string>{
        "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(tlsPort), "-cert", cert, "-key", key, "-www"});

    // All peers are started before the first wait, so their start-up times overlap. A fatal
    // failure here keeps GoogleTest from running the tests.
    ASSERT_TRUE(waitForPort(httpPort));
    ASSERT_TRUE(waitForPort(gatewayPort));
    ASSERT_TRUE(waitForPort(openPort));
    ASSERT_TRUE(waitForPort(tlsPort));
  }
  void TearDown() override {
    // The servers stop before the directory is removed, as the HTTP server serves files from it.
    http.reset();
    gateway.reset();
    openGateway.reset();
    tls.reset();
    fs::remove_all(dir);
  }

  fs::path dir;
  std::string payload;
  uint16_t httpPort = 0, gatewayPort = 0, openPort = 0, tlsPort = 0;
  std::unique_ptr<ChildProcess> http, gateway, openGateway, tls;
};

// Set in main before the tests run. GoogleTest owns the object once it is registered and deletes
// it, so nothing here may do so.
Peers* peers = nullptr;

class RelayPeersTest : public ::testing::Test {
 protected:
  // A forward of `session` through microsocks with the account's password.
  void start(std::string session = kSession, std::string password = kPassword, std::string gateway = "") {
    if (gateway.empty()) gateway = "127.0.0.1:" + std::to_string(peers->gatewayPort);
    // The callback holds its own copy of the password, because it can be called after start() has
    // returned. The fixed name and password stay empty in favour of it.
    dialer_ = std::make_unique<UpstreamSOCKS5Dialer>(
        gateway, 8s,
        [password](const Context&) -> Result<GatewayCredentials> { return GatewayCredentials{kUser, password}; }, "",
        "");
    factory_ = std::make_unique<ListenerFactory>(pool_, *dialer_);
    // Port 0 lets the system pick a free port; the listener's endpoint then tells which one curl
    // has to use.
    auto l = factory_->StartRuntime("127.0.0.1", 0, session);
    ASSERT_TRUE(l) << l.error().message();
    listener_ = std::move(*l);
    proxy_ = "127.0.0.1:" + std::to_string(listener_->localEndpoint().port());
  }
  void TearDown() override {
    // A test may have closed the listener already, or failed before it had one, so the result of
    // this close is ignored.
    if (listener_) (void)listener_->Close();
  }
  std::string blobURL() const { return "http://127.0.0.1:" + std::to_string(peers->httpPort) + "/blob.bin"; }

  // Declared first and so destroyed last, after the listener, factory and dialer that work on it.
  IoPool pool_{2};
  std::unique_ptr<UpstreamSOCKS5Dialer> dialer_;
  std::unique_ptr<ListenerFactory> factory_;
  std::unique_ptr<RuntimeListener> listener_;
  std::string proxy_;
};

TEST_F(RelayPeersTest, CurlDownloadsThroughEveryProxyMode) {
  start();
  // SOCKS5 with names left to the proxy, SOCKS5 with names resolved by curl, plain HTTP proxying,
  // and -p, which makes curl use CONNECT even for an http URL.
  const std::vector<std::vector<std::string>> modes = {
      {"--socks5-hostname", proxy_},
      {"--socks5", proxy_},
      {"-x", "http://" + proxy_},
      {"-p", "-x", "http://" + proxy_},
  };
  for (const auto& mode : modes) {
    std::vector<std::string> argv = {"curl", "-sS", "--max-time", "30"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.push_back(blobURL());
    auto r = run(argv);
    EXPECT_EQ(r.status, 0) << mode[0] << ": " << r.out.substr(0, 300);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 3 MiB of binary data.
    EXPECT_TRUE(r.out == peers->payload) << mode[0] << ": got " << r.out.size() << " bytes";
  }
  // A relay counts a chunk once its write is done, which may be just after
  // curl has read it and left: wait for the count (10 s guards a hang).
  const auto want = 4 * peers->payload.size();
  for (int i = 0; i < 1000 && listener_->stats().bytesDown <= want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(listener_->stats().bytesDown, want);
}

TEST_F(RelayPeersTest, CurlTunnelsTLSThroughConnect) {
  start();
  // For an https URL curl sends CONNECT to the proxy and then speaks TLS with s_server through the
  // tunnel, so the relay sees just encrypted bytes.
  auto r = run({"curl", "-sS", "-k", "--max-time", "30", "-x", "http://" + proxy_,
                "https://127.0.0.1:" + std::to_string(peers->tlsPort) + "/"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("s_server"), std::string::npos) << r.out.substr(0, 200);
}

TEST_F(RelayPeersTest, DirectSessionNeedsNoCredentials) {
  // The session is the address of an open SOCKS5 server; no gateway is configured.
  dialer_ = std::make_unique<UpstreamSOCKS5Dialer>("", 8s, nullptr, "", "");
  factory_ = std::make_unique<ListenerFactory>(pool_, *dialer_);
  auto l = factory_->StartRuntime("127.0.0.1", 0, "127.0.0.1:" + std::to_string(peers->openPort));
  ASSERT_TRUE(l);
  listener_ = std::move(*l);
  auto r = run({"curl", "-sS", "--max-time", "30", "--socks5-hostname",
                "127.0.0.1:" + std::to_string(listener_->localEndpoint().port()), blobURL()});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == peers->payload);
}

TEST_F(RelayPeersTest, GatewayRefusalReachesTheClient) {
  // The listener still starts with a wrong password. The refusal shows only when a client asks for
  // a connection.
  start(kSession, "wrong-password");
  auto socks = run({"curl", "-sS", "--max-time", "30", "--socks5-hostname", proxy_, blobURL()});
  EXPECT_NE(socks.status, 0);
  // The body is discarded and -s silences error messages, so the output is just the status code
  // written by -w.
  auto http = run({"curl", "-s", "--max-time", "30", "-o", "/dev/null", "-w", "%{http_code}", "-x",
                   "http://" + proxy_, blobURL()});
  EXPECT_EQ(http.out, "502");
}

TEST_F(RelayPeersTest, CloseEndsDownloadsInFlight) {
  // Counted before start(), so that the listener's own socket has to be gone as well for the
  // numbers to match at the end.
  const size_t socketsBefore = testing::openSocketCount();
  start();
  std::vector<std::unique_ptr<ChildProcess>> downloads;
  for (int i = 0; i < 4; ++i) {
    // 3 MiB at 20k (20480 bytes a second) takes about 154 seconds, so all four downloads are still
    // open when the listener closes.
    downloads.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
        "curl", "-sS", "--limit-rate", "20k", "-o", "/dev/null", "--socks5-hostname", proxy_, blobURL()}));
  }
  // Waits up to 10 s for the fourth tunnel; closing earlier would test fewer than four.
  for (int i = 0; i < 1000 && listener_->stats().openConnections < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(listener_->stats().openConnections, 4u);
  EXPECT_TRUE(listener_->Close());
  // Our ends are closed (what the kernel already holds in socket buffers may
  // still reach a slow reader, as after any orderly close).
  EXPECT_EQ(listener_->stats().openConnections, 0u);
  // Checked without waiting: Close() has to return after the sockets are closed, not merely after
  // asking for it.
  EXPECT_EQ(testing::openSocketCount(), socketsBefore);
  // The curl processes may still be working through buffered data, so they are ended here.
  for (auto& d : downloads) d->kill(SIGTERM);
}

}  // namespace
}  // namespace ostrel::infra::forwarding

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A main of its own is needed because the environment has to be registered before RUN_ALL_TESTS,
  // which calls its SetUp and TearDown around the tests.
  ostrel::infra::forwarding::peers = new ostrel::infra::forwarding::Peers;
  ::testing::AddGlobalTestEnvironment(ostrel::infra::forwarding::peers);
  return RUN_ALL_TESTS();
}
