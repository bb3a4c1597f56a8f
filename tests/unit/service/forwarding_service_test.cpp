// The forwarding service with its five collaborators scripted, then with real
// listeners, a real port scanner and a real gateway probe.
#include "service/forwarding_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "infra/forwarding/gateway_probe.h"
#include "infra/forwarding/listener.h"
#include "infra/forwarding/port_scanner.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/scripted_gateway.h"
#include "support/tcp_client.h"

namespace ostrel::service {
namespace {

using namespace std::chrono_literals;

// The defaults give the range 10000 to 10002, since the last port is start + count - 1. Tests
// change these fields after the service is built, and the next Get answers with the new values.
struct FakeSettings : SettingsReader {
  Result<domain::settings::AppSettings> Get(const Context&) override {
    if (fail) return Error("settings bucket missing");
    domain::settings::AppSettings s;
    s.StartPort = start;
    s.PortCount = count;
    s.Network.IPv4 = bind;
    return s;
  }
  int64_t start = 10000, count = 3;
  std::string bind = "127.0.0.1";
  bool fail = false;
};

// Reports as free each port in the range that is not in busy. It knows nothing of the listeners
// the fake factory has started, so a test that wants a forward's port to scan as taken must add it
// to busy itself.
struct FakeScanner : df::PortScanner {
  Result<std::vector<int64_t>> ScanAvailable(const Context&, std::string_view host, int64_t s, int64_t e) override {
    ++calls;
    lastHost = std::string(host);
    std::vector<int64_t> out;
    for (int64_t p = e; p >= s; --p) {  // unsorted on purpose: the service sorts
      if (!busy.count(p)) out.push_back(p);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
  std::set<int64_t> busy;
  std::vector<int64_t> extra;  // answered whatever the range
  std::atomic<int> calls{0};
  std::string lastHost;
};

// Number of fake listeners started and not yet closed, which is how the tests detect a leaked one.
// Each listener keeps a reference to it, so the factory that owns it must outlive them.
struct Counters {
  std::atomic<int> open{0};
};

struct FakeListener : df::Listener {
  explicit FakeListener(Counters& c) : c_(c) { ++c_.open; }
  ~FakeListener() override {
    // closed_ keeps a listener that was closed and then destroyed from being subtracted twice.
    if (!closed_) --c_.open;
  }
  Result<void> Close() override {
    if (!closed_) --c_.open;
    closed_ = true;
    // The listener counts as closed even when it reports an error, so a test can expect both the
    // error and an open count of 0.
    if (failClose) return Error("close refused");
    return {};
  }
  df::ListenerStats Stats() const override { return stats; }
  Counters& c_;
  bool closed_ = false;
  bool failClose = false;
  df::ListenerStats stats;
};

struct FakeFactory : df::ListenerFactory {
  Result<std::unique_ptr<df::Listener>> Start(std::string_view, uint16_t port, std::string_view) override {
    // Fails before a listener exists, as a port taken between the scan and the start would, so the
    // open count does not move.
    if (busy.count(port)) return Error("listen tcp: address already in use");
    auto l = std::make_unique<FakeListener>(counters);
    // failClose is copied into the listener at the start, so a test must set it before the Create
    // it is meant for.
    l->failClose = failClose.count(port) > 0;
    // Port 10001 alone reports open connections, which lets one test see a forward in use beside
    // an idle one.
    l->stats.openConnections = port == 10001 ? 2 : 0;
    l->stats.bytesDown = 7;
    return std::unique_ptr<df::Listener>(std::move(l));
  }
  std::set<int64_t> busy, failClose;
  Counters counters;
};

struct FakeProbe : df::UpstreamProbe {
  df::ProbeResult Probe(const Context&) override { return {true, 12}; }
};

struct FakeExtractor : df::SessionExtractor {
  Result<df::ExtractResult> ExtractSessions(const Context&, std::string_view token,
                                        const std::vector<std::string>& sessions) override {
    // Creates running in several threads may get here together, and the call list and last token
    // are shared between them.
    std::lock_guard lock(mu);
    // Recorded before the failure check, so refused and failed requests count as calls too. Each
    // entry is one request's whole session list, which shows whether a batch was sent together.
    calls.push_back(sessions);
    lastToken = std::string(token);
    if (fail) return Error("HTTP 502");
    df::ExtractResult r;
    for (const auto& s : sessions) (refuse.count(s) ? r.Failed : r.Extracted).push_back(s);
    return r;
  }
  std::mutex mu;
  std::vector<std::vector<std::string>> calls;
  std::string lastToken;
  std::set<std::string> refuse;
  bool fail = false;
};

df::Source src(std::string session, std::string ip = "203.0.113.9") { return {session, ip, "US", "CA", "LA"}; }

// The fakes are fixture members and the service is a local of the test body, so they outlive it;
// the probe and extractor are handed over as bare pointers. Tests steer a running service by
// changing the fakes.
class ServiceTest : public ::testing::Test {
 protected:
  ForwardingService make(bool withExtractor = true) {
    return ForwardingService(settings_, scanner_, factory_, &probe_, withExtractor ? &extract_ : nullptr);
  }
  FakeSettings settings_;
  FakeScanner scanner_;
  FakeFactory factory_;
  FakeProbe probe_;
  FakeExtractor extract_;
  Context ctx_ = Context::background();
};

// Follows one Create through its checks: source, existing binding, port range, port in use, then
// the listener start. The range is 10000 to 10002 throughout.
TEST_F(ServiceTest, CreateChecksInOrder) {
  auto svc = make();
  EXPECT_TRUE(is(svc.Create(ctx_, src(" ", "1.2.3.4"), 0, "tok", false).error(), df::ErrInvalidForwardSource));
  EXPECT_TRUE(is(svc.Create(ctx_, src("s1", " "), 0, "tok", false).error(), df::ErrInvalidForwardSource));

  auto first = svc.Create(ctx_, src(" s1 "), 0, " tok ", false);
  ASSERT_TRUE(first) << first.error().message();
  // The fake scanner answers 10002, 10001, 10000, so getting 10000 shows that the lowest free port
  // is chosen, not the first one reported.
  EXPECT_EQ(first->LocalPort, 10000);
  EXPECT_EQ(first->Session, "s1");
  EXPECT_TRUE(first->Listening && first->UpstreamOK && !first->InUse);
  EXPECT_EQ(first->LatencyMS, 12) << "the probe's measured connect time";
  EXPECT_EQ(extract_.lastToken, "tok");

  // These counts are taken after the first success, so an unchanged value proves that the
  // duplicate was refused without scanning or extracting.
  const int scans = scanner_.calls;
  const size_t extractions = extract_.calls.size();
  EXPECT_TRUE(is(svc.Create(ctx_, src("s1"), 0, "tok", false).error(), df::ErrSessionAlreadyBound));
  EXPECT_EQ(scanner_.calls, scans) << "refused before any scan";
  EXPECT_EQ(extract_.calls.size(), extractions) << "and before any extraction";

  EXPECT_TRUE(is(svc.Create(ctx_, src("s2"), 10003, "tok", false).error(), df::ErrPortOutOfRange));
  // Neither the scanner nor the factory reports 10000 as taken, so this refusal comes from the
  // service's own record of s1.
  EXPECT_TRUE(is(svc.Create(ctx_, src("s2"), 10000, "tok", false).error(), df::ErrPortOccupied));
  factory_.busy = {10002};
  EXPECT_TRUE(is(svc.Create(ctx_, src("s2"), 10002, "tok", false).error(), df::ErrPortOccupied))
      << "an explicit port another program holds is occupied, not unavailable";
  // With 10000 held by s1 and the other two refused at the start, no port in the range is left. An
  // automatic choice then fails as unavailable, while a port asked for by number fails as
  // occupied.
  factory_.busy = {10001, 10002};
  auto wide = svc.Create(ctx_, src("s2"), 0, "tok", false);
  ASSERT_FALSE(wide) << "forward answered on " << wide->LocalPort;
  EXPECT_TRUE(is(wide.error(), df::ErrPortUnavailable)) << wide.error().message();
  EXPECT_EQ(factory_.counters.open, 1) << "failed creations leave no listener";

  settings_.fail = true;
  EXPECT_EQ(svc.Create(ctx_, src("s3"), 0, "tok", false).error().message(), "load settings: settings bucket missing");
}

// The end of a range is start + count - 1, which can overflow or pass the last valid port. For
// 60000 and 20000 the sum is 79999 and the end must be cut to 65535; 10000 with INT64_MAX would
// wrap to a negative number if it were simply added.
TEST_F(ServiceTest, StoredRangesPastTheLastPortEndAtIt) {
  // Only saving bounds a range: these come from before that held, or from another tool.
  const struct {
    const char* name;
    int64_t start, count;
  } cases[] = {
      {"sum wraps past 64 bits", 10000, INT64_MAX},
      {"ends past 65535", 60000, 20000},
  };
  for (const auto& c : cases) {
    settings_.start = c.start;
    settings_.count = c.count;
    // A new service for each case, because s1 is bound at the end of one and would be refused as
    // already bound in the next.
    auto svc = make();
    auto found = svc.DetectAvailablePorts(ctx_);
    ASSERT_TRUE(found) << c.name << ": " << found.error().message();
    EXPECT_EQ(found->first.Start, c.start) << c.name;
    EXPECT_EQ(found->first.End, 65535) << c.name;
    // 70000 lies inside the uncut range 60000 to 79999, so this also shows that an explicit port
    // is checked against the cut end.
    auto high = svc.Create(ctx_, src("s1"), 70000, "tok", false);
    ASSERT_FALSE(high) << c.name << ": forward answered on " << high->LocalPort;
    EXPECT_TRUE(is(high.error(), df::ErrPortOutOfRange)) << c.name << ": " << high.error().message();
    auto any = svc.Create(ctx_, src("s1"), 0, "tok", false);
    ASSERT_TRUE(any) << c.name << ": " << any.error().message();
    EXPECT_EQ(any->LocalPort, c.start) << c.name;
  }

  // A scanner answering a port no socket can have: skipped, never narrowed.
  settings_.start = 10000;
  settings_.count = 1;
  scanner_.busy = {10000};
  // The one configured port is busy, so 70000 is the only candidate. Narrowed to 16 bits it would
  // become 4464, and a listener would open on a port nobody asked for.
  scanner_.extra = {70000};
  auto svc = make();
  EXPECT_TRUE(is(svc.Create(ctx_, src("s2"), 0, "tok", false).error(), df::ErrPortUnavailable));
  EXPECT_EQ(factory_.counters.open, 0) << "no listener started";
}

// The service remembers which sessions it has extracted. Release drops the forward but keeps that
// memory, so creating s1 again makes no second request; ReleaseAll drops both.
TEST_F(ServiceTest, ExtractionOncePerSessionPerRun) {
  auto svc = make();
  ASSERT_TRUE(svc.Create(ctx_, src("s1"), 0, "tok", false));
  ASSERT_TRUE(svc.Release(ctx_, 10000));
  ASSERT_TRUE(svc.Create(ctx_, src("s1"), 0, "tok", false));
  EXPECT_EQ(extract_.calls.size(), 1u) << "a released session stays extracted";
  ASSERT_TRUE(svc.ReleaseAll(ctx_));
  ASSERT_TRUE(svc.Create(ctx_, src("s1"), 0, "tok", false));
  EXPECT_EQ(extract_.calls.size(), 2u) << "ReleaseAll forgets extractions";
  // The last argument skips extraction, so the empty token is not an error and the call count
  // stays at 2.
  ASSERT_TRUE(svc.Create(ctx_, src("s2"), 0, "", true)) << "skipped extraction needs no token";
  EXPECT_EQ(extract_.calls.size(), 2u);
}

TEST_F(ServiceTest, ExtractionFailures) {
  struct Case {
    const char* name;
    bool withExtractor;
    std::string token;
    bool fail;
    std::set<std::string> refuse;
    std::string error;
  };
  const Case cases[] = {
      {"no extractor", false, "tok", false, {}, "session extractor is not configured"},
      {"no token", true, "  ", false, {}, "missing auth token"},
      {"extracted", true, "tok", false, {}, ""},
      {"request error", true, "tok", true, {}, "extract sessions failed: HTTP 502"},
      {"refused", true, "tok", false, {"s9"}, "extract sessions failed: no success session"},
  };
  for (const auto& c : cases) {
    extract_.fail = c.fail;
    extract_.refuse = c.refuse;
    // Each row needs its own service: s9 is bound and remembered as extracted after the successful
    // row, which would hide the failures in the rows below it.
    auto svc = make(c.withExtractor);
    auto r = svc.Create(ctx_, src("s9"), 0, c.token, false);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    // Extraction failed, so no forward may be left behind.
    EXPECT_TRUE(svc.List(ctx_).empty()) << c.name;
  }
}

// Failures come out grouped by the stage that found them, not in input order: invalid sources,
// duplicates, refused extractions, then failed starts. Port 0 marks a source that failed without
// having been given a port.
TEST_F(ServiceTest, BatchFailureOrderAndPortShortage) {
  settings_.count = 4;
  extract_.refuse = {"s4"};
  factory_.busy = {10001};  // scanned free, then taken by someone else before the start
  auto svc = make();
  // Extraction is skipped here, so the batch below is the first thing to reach the extractor.
  ASSERT_TRUE(svc.Create(ctx_, src("bound"), 10003, "tok", true));
  scanner_.busy = {10003};

  // The empty source, the second s1 and the already bound session drop out first. The remaining
  // s1, s2 and s4 go to the extractor in one request, which refuses s4. Then s1 starts on 10000,
  // and s2 fails on 10001; it is not moved on to 10002, although that port is free.
  auto out = svc.BatchCreate(ctx_, {src("s1"), src(""), src("s1"), src("bound"), src("s2"), src("s4")}, "tok");
  ASSERT_FALSE(out.error) << out.error->message();
  std::vector<std::string> failures;
  for (const auto& f : out.result.Failed) failures.push_back(std::to_string(f.Port) + " " + f.Reason);
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "0 invalid forward source",
                          "0 session is already bound to a local port",
                          "0 session is already bound to a local port",
                          "0 session s4 extract failed",
                          "10001 requested port is unavailable",
                      }));
  ASSERT_EQ(out.result.Success.size(), 1u);
  EXPECT_EQ(out.result.Success[0].Session, "s1");
  EXPECT_EQ(out.result.Success[0].LocalPort, 10000);
  EXPECT_EQ(extract_.calls.back(), (std::vector<std::string>{"s1", "s2", "s4"}));

  const int open = factory_.counters.open;
  scanner_.busy = {10000, 10003};  // the two forwards hold their ports
  // The range 10000 to 10003 less the two held ports leaves 10001 and 10002, so three sources
  // cannot fit. The whole batch is refused at once instead of starting the two that would.
  auto tooMany = svc.BatchCreate(ctx_, {src("a"), src("b"), src("c")}, "tok");
  ASSERT_TRUE(tooMany.error);
  EXPECT_TRUE(is(*tooMany.error, df::ErrPortUnavailable));
  EXPECT_EQ(tooMany.error->message(), "requested port is unavailable: need=3 available=2");
  EXPECT_EQ(factory_.counters.open, open) << "nothing started";

  auto none = svc.BatchCreate(ctx_, {}, "tok");
  ASSERT_TRUE(none.error);
  EXPECT_TRUE(is(*none.error, df::ErrInvalidForwardSource));
}

// The forwards are made in the order 10002, 10001, so the list below must have been sorted by
// port. InUse follows from the listener's open connections: 2 on port 10001 and 0 on 10002.
TEST_F(ServiceTest, ListReleaseAndReleaseAll) {
  auto svc = make();
  ASSERT_TRUE(svc.ReleaseAll(ctx_)) << "nothing to release";
  ASSERT_TRUE(svc.Create(ctx_, src("b"), 10002, "tok", false));
  ASSERT_TRUE(svc.Create(ctx_, src("a"), 10001, "tok", false));
  auto list = svc.List(ctx_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].LocalPort, 10001);
  EXPECT_EQ(list[1].LocalPort, 10002);
  EXPECT_TRUE(list[0].InUse);
  EXPECT_EQ(list[0].OpenConnections, 2);
  EXPECT_FALSE(list[1].InUse);
  EXPECT_EQ(list[1].BytesReceived, 7u);

  EXPECT_TRUE(is(svc.Release(ctx_, 10000).error(), df::ErrForwardNotFound));
  factory_.failClose = {10000};
  ASSERT_TRUE(svc.Create(ctx_, src("c"), 10000, "tok", false));
  // One refused close must not stop the rest: the error names port 10000, yet the list is empty
  // and all three listeners are closed afterwards.
  auto all = svc.ReleaseAll(ctx_);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(), "release all forwards failed: port 10000: close refused");
  EXPECT_TRUE(svc.List(ctx_).empty());
  EXPECT_EQ(factory_.counters.open, 0);
}

// Checks that the test for an existing binding and the recording of a new one cannot be split by
// another thread. With 50 ports for 16 threads, running out of ports cannot be the reason a Create
// loses.
TEST_F(ServiceTest, ConcurrentCreatesOfOneSessionOrPort) {
  settings_.count = 50;
  auto svc = make();
  std::atomic<int> ok{0};
  {
    // The jthreads join when this block ends, so ok has its final value by the time it is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&] {
        if (svc.Create(ctx_, src("same"), 0, "tok", false)) ++ok;
      });
    }
  }
  EXPECT_EQ(ok.load(), 1);
  ok = 0;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, i] {
        // Sixteen different sessions want the same port, so only the port can make them collide
        // here.
        if (svc.Create(ctx_, src("p" + std::to_string(i)), 10030, "tok", true)) ++ok;
      });
    }
  }
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(svc.List(ctx_).size(), 2u);
  // The fake factory would start several listeners on one port, so a loser may already hold one
  // when it is refused. The count of 2, one winner from each round, shows that none stayed open.
  EXPECT_EQ(factory_.counters.open, 2) << "losers closed their listeners";
}

// A range starting at 0 is an error, while one whose end lies before its start, such as 6 to 5, is
// merely empty.
TEST(PortScannerTest, RangesAndHeldPorts) {
  infra::forwarding::PortScanner scanner;
  auto ctx = Context::background();
  EXPECT_EQ(scanner.ScanAvailable(ctx, "127.0.0.1", 0, 5).error().message(), "invalid port range: 0-5");
  EXPECT_TRUE(scanner.ScanAvailable(ctx, "127.0.0.1", 6, 5)->empty());

  testing::ScriptedGateway holder({});  // any listening socket holds its port
  const int64_t held = holder.port();
  auto free = scanner.ScanAvailable(ctx, "127.0.0.1", held, held);
  ASSERT_TRUE(free);
  EXPECT_TRUE(free->empty());
  auto cancelled = Context::withCancel(ctx);
  cancelled.cancel();
  // A cancelled scan has to fail; an empty list would read as every port being taken.
  EXPECT_FALSE(scanner.ScanAvailable(cancelled, "127.0.0.1", 40000, 40010));
}

TEST(GatewayProbeTest, ReachableOrNot) {
  testing::ScriptedGateway gw({});
  auto up = infra::forwarding::GatewayProbe(gw.address()).Probe(Context::background());
  EXPECT_TRUE(up.Reachable);
  EXPECT_GE(up.LatencyMS, 0);
  // An empty gateway address is answered as unreachable instead of raising an error.
  EXPECT_FALSE(infra::forwarding::GatewayProbe("").Probe(Context::background()).Reachable);
  const testing::RefusingPort closed;
  auto down = infra::forwarding::GatewayProbe("127.0.0.1:" + std::to_string(closed.port())).Probe(Context::background());
  EXPECT_FALSE(down.Reachable);
  EXPECT_EQ(down.LatencyMS, 0);
}

TEST(ForwardingWithRealListeners, LiveFiguresAndReleaseDuringATunnel) {
  testing::ScriptedGateway gw({});
  infra::forwarding::IoPool pool(2);
  infra::forwarding::UpstreamSOCKS5Dialer dialer(
      gw.address(), 8s, [](const Context&) -> Result<infra::forwarding::GatewayCredentials> {
        return infra::forwarding::GatewayCredentials{"u", "pw"};
      }, "", "");
  infra::forwarding::ListenerFactory factory(pool, dialer);
  infra::forwarding::PortScanner scanner;
  infra::forwarding::GatewayProbe probe(gw.address());
  FakeSettings settings;
  settings.start = 43100;
  settings.count = 20;
  settings.bind = "::1";  // not IPv4: binds on loopback
  FakeExtractor extract;
  // Declared last so that it is destroyed first, while the pool, dialer and factory its listeners
  // rely on still exist.
  ForwardingService svc(settings, scanner, factory, &probe, &extract);

  auto rec = svc.Create(Context::background(), src("live"), 0, "tok", false);
  ASSERT_TRUE(rec) << rec.error().message();
  EXPECT_EQ(rec->LocalIP, "127.0.0.1");

  testing::TcpClient c("127.0.0.1", static_cast<uint16_t>(rec->LocalPort));
  // SOCKS5 greeting: version 5, one method offered, 0 for no authentication; the answer is two
  // bytes. The length is given because the text holds a zero byte, where a plain C string would
  // end.
  c.send(std::string("\x05\x01\x00", 3));
  c.recvN(2);
  c.send(std::string("\x05\x01\x00\x01\xc0\x00\x02\x01\x00\x50", 10));
  ASSERT_EQ(c.recvN(10).size(), 10u);
  c.send("ping");
  EXPECT_EQ(c.recvN(4), "ping");
  // Read while the tunnel is still open, so the figures have to come from the live listener and
  // not from the record Create returned.
  auto list = svc.List(Context::background());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].InUse);
  EXPECT_TRUE(list[0].UpstreamOK);
  EXPECT_EQ(list[0].OpenConnections, 1);
  EXPECT_EQ(list[0].ConnectionsServed, 1);
  EXPECT_GE(list[0].BytesSent, 4u);

  EXPECT_TRUE(svc.Release(Context::background(), rec->LocalPort));  // returns once the tunnel has ended
  // The client never closed its side, so the end it sees here was caused by Release.
  EXPECT_TRUE(c.closedByPeer());
}

}  // namespace
}  // namespace ostrel::service
