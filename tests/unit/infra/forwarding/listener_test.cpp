// A local proxy port end to end against a scripted gateway: the SOCKS5 and HTTP
// proxy sides, what reaches the target, and Close.
#include "infra/forwarding/listener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/log_capture.h"
#include "support/scripted_gateway.h"
#include "support/tcp_client.h"
#include "support/wine.h"

namespace ostrel::infra::forwarding {
namespace {

using testing::LogCapture;
using testing::ScriptedGateway;
using testing::TcpClient;
using namespace std::chrono_literals;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

const std::string kGreeting = bytes({5, 1, 0});
const std::string kNoAuth = bytes({5, 0});
std::string reply(int code) { return bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0}); }
std::string connectIPv4(int a, int b, int c, int d, int port) {
  return bytes({5, 1, 0, 1, a, b, c, d, port >> 8, port & 0xff});
}

// One forward on 127.0.0.1 with session "sess" through a scripted gateway.
class ListenerTest : public ::testing::Test {
 protected:
  void start(ScriptedGateway::Script script = {}, ListenerLimits limits = {}) {
    if (listener_) {
      (void)listener_->Close();
      listener_.reset();
    }
    gateway_ = std::make_unique<ScriptedGateway>(script);
    dialer_ = std::make_unique<UpstreamSOCKS5Dialer>(
        gateway_->address(), 8s,
        [](const Context&) -> Result<GatewayCredentials> { return GatewayCredentials{"u", "pw"}; }, "", "");
    factory_ = std::make_unique<ListenerFactory>(pool_, *dialer_, limits);
    auto l = factory_->StartRuntime("127.0.0.1", 0, "sess");
    ASSERT_TRUE(l) << l.error().message();
    listener_ = std::move(*l);
  }
  void TearDown() override {
    if (listener_) (void)listener_->Close();
  }
  std::unique_ptr<TcpClient> client() {
    return std::make_unique<TcpClient>("127.0.0.1", listener_->localEndpoint().port());
  }
  // Greets and asks for `request`; returns the 10-byte reply.
  std::string socks(TcpClient& c, const std::string& greeting, const std::string& request) {
    c.send(greeting);
    EXPECT_EQ(c.recvN(2), kNoAuth);
    c.send(request);
    return c.recvN(10);
  }
  // A handler leaves the count after its client has seen the close, so the
  // count is read once it has settled (or after a guard of 2 s).
  size_t settledOpenConnections(size_t expected) {
    for (int i = 0; i < 1000 && listener_->stats().openConnections != expected; ++i)
      std::this_thread::sleep_for(2ms);
    return listener_->stats().openConnections;
  }

  IoPool pool_{2};
  std::unique_ptr<ScriptedGateway> gateway_;
  std::unique_ptr<UpstreamSOCKS5Dialer> dialer_;
  std::unique_ptr<ListenerFactory> factory_;
  std::unique_ptr<RuntimeListener> listener_;
};

TEST_F(ListenerTest, Socks5ConnectRelaysBothWays) {
  start();
  LogCapture logs;
  for (const std::string& greeting : {bytes({5, 2, 0, 2}), bytes({5, 0})}) {
    auto c = client();
    EXPECT_EQ(socks(*c, greeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
    c->send("ping");
    EXPECT_EQ(c->recvN(4), "ping");
  }
  auto seen = gateway_->waitSeen(0);
  EXPECT_NE(logs.joined().find("[forwarding] inbound socks5 target=192.0.2.1:80 session=sess"), std::string::npos);
}

TEST_F(ListenerTest, Socks5TargetsReachTheGatewayAsSent) {
  struct Case {
    std::string request;
    std::string target;  // as logged
    std::string wire;    // CONNECT request the gateway received
  };
  const Case cases[] = {
      {bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({1, 187}), "example.org:443",
       bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({1, 187})},
      {bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1f, 0x90}), "[::1]:8080",
       bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1f, 0x90})},
  };
  start();
  size_t n = 0;
  for (const auto& c : cases) {
    LogCapture logs;
    {
      auto cl = client();
      EXPECT_EQ(socks(*cl, kGreeting, c.request), reply(0)) << c.target;
    }
    auto seen = gateway_->waitSeen(++n);
    ASSERT_EQ(seen.size(), n);
    EXPECT_EQ(seen.back().connect, c.wire) << c.target;
    EXPECT_NE(logs.joined().find("inbound socks5 target=" + c.target + " session=sess"), std::string::npos)
        << logs.joined();
  }
}

TEST_F(ListenerTest, Socks5NegativeReplies) {
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
    std::string logged;
  };
  const Case cases[] = {
      {"BIND", bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}), reply(7), "socks5 relay failed: unsupported socks cmd: 2"},
      {"UDP ASSOCIATE", bytes({5, 3, 0, 1, 127, 0, 0, 1, 0, 80}), reply(7), "unsupported socks cmd: 3"},
      {"address type 02", bytes({5, 1, 0, 2, 1, 2, 3, 4, 0, 80}), reply(8), "socks5 relay failed: unsupported atyp: 2"},
      {"request version 4", bytes({4, 1, 0, 1, 127, 0, 0, 1, 0, 80}), "", "invalid request version: 4"},
  };
  start();
  for (const auto& c : cases) {
    LogCapture logs;
    auto cl = client();
    EXPECT_EQ(socks(*cl, kGreeting, c.request), c.reply) << c.name;
    EXPECT_TRUE(cl->closedByPeer()) << c.name;
    cl.reset();
    // The failure is logged once the handler ends.
    for (int i = 0; i < 200 && logs.joined().find(c.logged) == std::string::npos; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_NE(logs.joined().find(c.logged), std::string::npos) << c.name << "\n" << logs.joined();
  }
  EXPECT_EQ(gateway_->accepted(), 0u);
}

TEST_F(ListenerTest, Socks5AddressCutShortGetsReply08) {
  start();
  auto c = client();
  c->send(kGreeting);
  EXPECT_EQ(c->recvN(2), kNoAuth);
  c->send(bytes({5, 1, 0, 1, 127, 0}));  // two of four address bytes, then end
  c->shutdownWrite();
  EXPECT_EQ(c->recvN(10), reply(8));
}

TEST_F(ListenerTest, Socks5DialFailureGetsReply01) {
  ScriptedGateway::Script s;
  s.authReply = bytes({1, 1});
  start(s);
  LogCapture logs;
  auto c = client();
  EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(1));
  EXPECT_TRUE(c->closedByPeer());
  c.reset();
  for (int i = 0; i < 200 && logs.joined().find("relay failed") == std::string::npos; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_NE(logs.joined().find("[forwarding] socks5 relay failed: upstream socks auth failed: 1"), std::string::npos)
      << logs.joined();
}

TEST_F(ListenerTest, BytesSentBehindTheHandshakeAreNotLost) {
  start();
  {
    auto c = client();
    // Greeting, request and payload in one write, before reading anything.
    c->send(kGreeting + connectIPv4(192, 0, 2, 1, 80) + "early bytes");
    EXPECT_EQ(c->recvN(2 + 10 + 11), kNoAuth + reply(0) + "early bytes");
  }
  {
    auto c = client();
    c->send("CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\nhello");
    std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    EXPECT_EQ(c->recvN(established.size() + 5), established + "hello");
  }
}

TEST_F(ListenerTest, HttpRequestsAreForwardedToTheirTarget) {
  struct Case {
    const char* name;
    std::string request;
    std::string connectWire;  // what the gateway was asked for
    std::string forwarded;    // what the target received ("" = not checked)
  };
  const Case cases[] = {
      {"absolute GET without port",
       "GET http://example.org/a?b=1 HTTP/1.1\r\nHost: example.org\r\nUser-Agent: t\r\nProxy-Connection: keep-alive\r\n"
       "Connection: keep-alive\r\nProxy-Authorization: Basic dTpw\r\nAccept: */*\r\n\r\n",
       bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({0, 80}),
       "GET /a?b=1 HTTP/1.1\r\nHost: example.org\r\nUser-Agent: t\r\nAccept: */*\r\nConnection: close\r\n\r\n"},
      {"IPv6 literal without port", "GET http://[::1]/ HTTP/1.1\r\nHost: [::1]\r\n\r\n",
       bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}),
       "GET / HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n"},
      {"explicit port", "GET http://192.0.2.9:8080/x HTTP/1.1\r\n\r\n", connectIPv4(192, 0, 2, 9, 8080),
       "GET /x HTTP/1.1\r\nHost: 192.0.2.9:8080\r\nConnection: close\r\n\r\n"},
      {"POST with a body", "POST http://example.org/f HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({0, 80}),
       "POST /f HTTP/1.1\r\nHost: example.org\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
      {"chunked body", "POST http://example.org/f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({0, 80}),
       "POST /f HTTP/1.1\r\nHost: example.org\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
      {"CONNECT without port", "CONNECT example.org HTTP/1.1\r\nHost: example.org\r\n\r\n",
       bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({1, 187}), ""},
  };
  ScriptedGateway::Script s;
  s.target = ScriptedGateway::Target::HttpResponse;
  s.httpResponse = "HTTP/1.1 200 OK\r\nX-Odd:  spaced \r\nContent-Length: 2\r\n\r\nok";
  start(s);
  size_t n = 0;
  for (const auto& c : cases) {
    std::string answer;
    const uint64_t upBefore = listener_->stats().bytesUp;
    {
      auto cl = client();
      cl->send(c.request);
      if (c.forwarded.empty()) {
        answer = cl->recvN(39);
      } else {
        answer = cl->recvAll();
      }
    }
    auto seen = gateway_->waitSeen(++n);
    ASSERT_EQ(seen.size(), n) << c.name;
    EXPECT_EQ(seen.back().connect, c.connectWire) << c.name;
    if (c.forwarded.empty()) {
      EXPECT_EQ(answer, "HTTP/1.1 200 Connection established\r\n\r\n") << c.name;
    } else {
      EXPECT_EQ(seen.back().afterConnect, c.forwarded) << c.name;
      EXPECT_EQ(answer, s.httpResponse) << c.name;  // passed through unchanged
      // What went upstream counts as sent, head and body.
      uint64_t up = 0;
      for (int i = 0; i < 200 && (up = listener_->stats().bytesUp - upBefore) < c.forwarded.size(); ++i) {
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_EQ(up, c.forwarded.size()) << c.name;
    }
  }
}

TEST_F(ListenerTest, HttpFailures) {
  ScriptedGateway::Script s;
  s.target = ScriptedGateway::Target::HttpResponse;
  start(s);
  {
    LogCapture logs;
    auto c = client();
    c->send("GET /only-a-path HTTP/1.1\r\nHost: example.org\r\n\r\n");
    EXPECT_EQ(c->recvAll(), "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n");
  }
  {
    LogCapture logs;
    auto c = client();
    c->send(bytes({0x16, 0x03, 0x01, 0x00, 0x05}) + "\r\n\r\n");
    EXPECT_EQ(c->recvAll(), "");
    c.reset();
    for (int i = 0; i < 200 && logs.joined().find("http relay failed") == std::string::npos; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_NE(logs.joined().find("[forwarding] http relay failed: "), std::string::npos) << logs.joined();
  }
  {
    // Silent clients and clients that leave before their first byte cost nothing and log nothing.
    LogCapture logs;
    client().reset();
    auto c = client();
    c->send("GET http://example.org/ HTTP/1.1\r\n\r\n");
    EXPECT_NE(c->recvAll().find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_EQ(logs.joined().find("relay failed"), std::string::npos) << logs.joined();
  }
}

// Browsers and proxies split a head across segments wherever they like; the
// head is read until it is whole, whatever the cut.
TEST_F(ListenerTest, HttpHeadsArrivingInPiecesAreReadWhole) {
  ScriptedGateway::Script s;
  s.target = ScriptedGateway::Target::HttpResponse;
  start(s);
  const std::string get = "GET http://127.0.0.1:8080/ HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n";
  const std::string cookies = "GET http://example.org/p HTTP/1.1\r\nHost: example.org\r\nCookie: " +
                              std::string(3000, 'c') + "\r\nAccept: */*\r\n\r\n";
  const std::string connect = "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;
    std::vector<size_t> cuts;  // where the client pauses
    bool tunnel;
  };
  std::vector<Case> cases;
  for (size_t cut = 1; cut < get.size(); cut += 3) cases.push_back({"GET cut at " + std::to_string(cut), get, {cut}, false});
  cases.push_back({"GET cut in the Host line's end", get, {get.find("\r\nUser")}, false});
  cases.push_back({"3 KB of cookies in segments", cookies, {1448, 2896}, false});
  for (size_t cut : {size_t{5}, connect.find("\r\n") + 1, connect.size() - 2})
    cases.push_back({"CONNECT cut at " + std::to_string(cut), connect, {cut}, true});

  size_t n = 0;
  for (const auto& c : cases) {
    LogCapture logs;
    auto cl = client();
    size_t from = 0;
    for (size_t cut : c.cuts) {
      cl->send(c.head.substr(from, cut - from));
      from = cut;
      // Long enough for the listener to read the piece on its own.
      std::this_thread::sleep_for(10ms);
    }
    cl->send(c.head.substr(from));
    const std::string answer = c.tunnel ? cl->recvN(39) : cl->recvAll();
    if (c.tunnel) {
      EXPECT_EQ(answer, "HTTP/1.1 200 Connection established\r\n\r\n") << c.name << "\n" << logs.joined();
    } else {
      EXPECT_EQ(answer, s.httpResponse) << c.name << "\n" << logs.joined();
    }
    cl.reset();
    gateway_->waitSeen(++n);
  }
}

TEST_F(ListenerTest, HandshakeDeadlineClosesSlowClientsButNotTunnels) {
  ListenerLimits limits;
  limits.handshake = 50ms;
  start({}, limits);
  LogCapture logs;
  auto silent = client();
  auto halfGreeting = client();
  halfGreeting->send(bytes({5, 2}));
  auto halfHttp = client();
  halfHttp->send("GET http://example.org/ HTTP/1.1\r\nHost: exa");
  auto tunnel = client();
  EXPECT_EQ(socks(*tunnel, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));

  EXPECT_TRUE(silent->closedByPeer());
  EXPECT_TRUE(halfGreeting->closedByPeer());
  EXPECT_TRUE(halfHttp->closedByPeer());
  // The tunnel outlived the deadline of its handshake.
  tunnel->send("still here");
  EXPECT_EQ(tunnel->recvN(10), "still here");
  EXPECT_EQ(settledOpenConnections(1), 1u);
  EXPECT_EQ(logs.joined().find("relay failed"), std::string::npos) << logs.joined();
}

TEST_F(ListenerTest, UnfinishedHandshakesAreCappedPerClientAddress) {
  ListenerLimits limits;
  limits.pendingPerClient = 3;
  start({}, limits);
  std::vector<std::unique_ptr<TcpClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(client());
    waiting.back()->send(bytes({5}));  // a greeting that never ends
  }
  // Accepted on two threads in any order: all three must be in before the next.
  ASSERT_EQ(settledOpenConnections(3), 3u);
  auto beyond = client();
  EXPECT_TRUE(beyond->closedByPeer()) << "a fourth unfinished handshake is refused";

  // A finished handshake gives its place back.
  waiting[0]->send(bytes({1, 0}) + connectIPv4(192, 0, 2, 1, 80));
  EXPECT_EQ(waiting[0]->recvN(12), kNoAuth + reply(0));
  bool served = false;
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    auto next = client();
    next->send(kGreeting);
    served = next->recvN(2) == kNoAuth;
  }
  EXPECT_TRUE(served);
}

TEST_F(ListenerTest, ABrowsersBurstOfHandshakesPasses) {
  start();
  std::vector<std::unique_ptr<TcpClient>> burst;
  for (int i = 0; i < 100; ++i) {
    burst.push_back(client());
    burst.back()->send(kGreeting);
  }
  for (auto& c : burst) {
    ASSERT_EQ(c->recvN(2), kNoAuth);
    c->send(connectIPv4(192, 0, 2, 1, 80));
  }
  for (auto& c : burst) EXPECT_EQ(c->recvN(10), reply(0));
}

// A stream broken on one side must reach the other side broken: a download cut
// by a reset must not look complete.
TEST_F(ListenerTest, ResetsArePassedOnBothWays) {
  if (testing::runningUnderWine()) {
    // Wine reports a reset that follows data as the end of the stream to a
    // non-blocking read (Windows and Linux report the reset), and a close with
    // linger 0 now and then ends a connection in order instead of resetting
    // it. The portable pump's handling of resets is checked by the Linux run
    // of this test on that pump (portable.ListenerTest.*).
    GTEST_SKIP() << "wine does not report resets reliably";
  }
  ScriptedGateway::Script s;
  s.target = ScriptedGateway::Target::SendThenReset;
  s.payload = std::string(100000, 'd');
  start(s);
  {
    auto c = client();
    EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
    bool reset = false;
    const std::string got = c->recvAll(&reset);
    EXPECT_TRUE(reset) << "the target's reset arrived as a clean end after " << got.size() << " bytes";
    EXPECT_LE(got.size(), s.payload.size());
  }
  gateway_.reset();
  s.readHeadFirst = true;
  start(s);
  {
    // Plain HTTP forwarding relays the answer one way only; same rule.
    auto c = client();
    c->send("GET http://example.org/big HTTP/1.1\r\nHost: example.org\r\n\r\n");
    bool reset = false;
    (void)c->recvAll(&reset);
    EXPECT_TRUE(reset);
  }
  gateway_.reset();

  // And the client's reset reaches the target.
  start();
  auto c = client();
  EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
  c->send("x");
  EXPECT_EQ(c->recvN(1), "x");
  c->resetClose();
  auto seen = gateway_->waitSeen(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].resetByPeer);
}

TEST_F(ListenerTest, HalfOpenTunnelsEndWhenIdleButNotWhileMoving) {
  ListenerLimits limits;
  limits.relay.halfOpenIdle = 100ms;
  ScriptedGateway::Script hold;
  hold.target = ScriptedGateway::Target::Hold;
  start(hold, limits);
  {
    // The client has finished sending; the target never answers nor ends.
    auto c = client();
    EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
    c->shutdownWrite();
    EXPECT_TRUE(c->closedByPeer());
    EXPECT_EQ(settledOpenConnections(0), 0u);
  }
  // The client has finished sending; the answer keeps coming, a byte at a
  // time, for longer than the idle limit.
  ScriptedGateway::Script drip;
  drip.target = ScriptedGateway::Target::Drip;
  drip.payload = std::string(20, 'a');
  drip.dripGap = 20ms;
  start(drip, limits);
  auto c = client();
  EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
  c->shutdownWrite();
  EXPECT_EQ(c->recvAll(), drip.payload);
}

TEST_F(ListenerTest, ClientTextIsLoggedOnOneLine) {
  start();
  LogCapture logs;
  const std::string forged = "evil\n2026/01/01 [forwarding] forged\x1b[2J";
  auto c = client();
  c->send(kGreeting);
  EXPECT_EQ(c->recvN(2), kNoAuth);
  c->send(bytes({5, 1, 0, 3, static_cast<int>(forged.size())}) + forged + bytes({0, 80}));
  EXPECT_EQ(c->recvN(10).size(), 10u);
  c.reset();
  gateway_->waitSeen(1);
  const std::string all = logs.joined();
  EXPECT_NE(all.find("target=evil\\n2026/01/01 [forwarding] forged\\x1b[2J:80"), std::string::npos) << all;
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// A browser started through a forward must not inherit the forward's sockets:
// they would keep its port and its connections open after it closed them.
TEST_F(ListenerTest, ItsSocketsStayOutOfStartedPrograms) {
  start();
  auto c = client();
  EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
  c->send("x");
  EXPECT_EQ(c->recvN(1), "x");
  // The listening socket (and its copy on Linux), the accepted and the dialled
  // one; the test's own sockets are kept from children too.
  EXPECT_GE(testing::openSocketCount(), 4u);
  for (const auto s : testing::inheritableSockets()) ADD_FAILURE() << "socket " << s << " is inherited";
}

TEST_F(ListenerTest, CloseEndsOpenTunnelsAndLeaksNothing) {
  const size_t socketsBefore = testing::openSocketCount();
  const size_t fdsBefore = testing::openFdCount();
  start();
  std::vector<std::unique_ptr<TcpClient>> tunnels;
  for (int i = 0; i < 3; ++i) {
    auto c = client();
    EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
    c->send("x");
    EXPECT_EQ(c->recvN(1), "x");
    tunnels.push_back(std::move(c));
  }
  EXPECT_EQ(listener_->stats().openConnections, 3u);
  const auto port = listener_->localEndpoint().port();

  EXPECT_TRUE(listener_->Close());
  EXPECT_EQ(listener_->stats().openConnections, 0u);
  for (auto& c : tunnels) EXPECT_TRUE(c->closedByPeer());
  EXPECT_TRUE(listener_->Close()) << "a second Close reports no error";
  TcpClient late("127.0.0.1", port);
  EXPECT_FALSE(late.connected());

  tunnels.clear();
  listener_.reset();
  gateway_.reset();
  EXPECT_EQ(testing::openSocketCount(), socketsBefore) << "sockets leaked";
  // Pipes that carried data wait in the shared pool for the next burst; at
  // most one per direction of the three tunnels.
  EXPECT_LE(testing::openFdCount(), fdsBefore + 3 * 2 * 2);
}

TEST_F(ListenerTest, CloseEndsHandlersWaitingOnAGateway) {
  ScriptedGateway::Script s;
  s.connectReply = "";  // the gateway never answers CONNECT
  start(s);
  auto c = client();
  c->send(kGreeting + connectIPv4(192, 0, 2, 1, 80));
  EXPECT_EQ(c->recvN(2), kNoAuth);
  while (gateway_->accepted() == 0) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(listener_->Close());  // returns although the dial was still waiting
  // Whichever comes first, the failed dial's reply or the close, the client
  // sees the end.
  const std::string rest = c->recvAll();
  EXPECT_TRUE(rest.empty() || rest == reply(1)) << rest.size();
  EXPECT_TRUE(c->closedByPeer());
}

TEST_F(ListenerTest, ConcurrentCloseCallsAllWait) {
  start();
  auto c = client();
  EXPECT_EQ(socks(*c, kGreeting, connectIPv4(192, 0, 2, 1, 80)), reply(0));
  std::vector<std::jthread> closers;
  std::atomic<int> returned{0};
  for (int i = 0; i < 4; ++i) {
    closers.emplace_back([&] {
      (void)listener_->Close();
      EXPECT_EQ(listener_->stats().openConnections, 0u);
      ++returned;
    });
  }
  closers.clear();
  EXPECT_EQ(returned.load(), 4);
}

TEST(ListenerFactoryTest, BindFailureLeavesNothingOpen) {
  IoPool pool(1);
  UpstreamSOCKS5Dialer dialer("127.0.0.1:1", 8s, nullptr, "", "");
  ListenerFactory factory(pool, dialer);
  auto first = factory.StartRuntime("127.0.0.1", 0, "s");
  ASSERT_TRUE(first);
  const size_t fds = testing::openFdCount();
  auto port = (*first)->localEndpoint().port();
  auto second = factory.Start("127.0.0.1", port, "s");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "listen tcp 127.0.0.1:" + std::to_string(port) + ": address already in use");
  EXPECT_EQ(testing::openFdCount(), fds);
  auto foreign = factory.Start("192.0.2.1", 0, "s");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "listen tcp 192.0.2.1:0: cannot assign requested address");
}

}  // namespace
}  // namespace ostrel::infra::forwarding
