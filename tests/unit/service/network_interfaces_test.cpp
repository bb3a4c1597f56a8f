// Interface discovery and the binding rules over scripted system answers, and
// the route-table readers over real tool output.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "service/network_interfaces.h"

namespace ostrel::service {
namespace {

namespace ds = domain::settings;
using platform::DefaultRoute;
using platform::OsAddress;
using platform::OsInterface;

// Reads a captured tool output from the directory that the build passes in as
// OSTREL_NETWORK_FIXTURES. Binary mode keeps the line endings as captured. A file that cannot be
// opened gives an empty string, which then shows up as a wrong route count.
std::string fixture(const std::string& name) {
  std::ifstream f(std::string(OSTREL_NETWORK_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parsing and map building are separate steps: parseRoutePrint returns one entry per default route
// line, and buildRouteMap folds them into one per interface address, keeping the smallest metric.
TEST(RouteTable, RoutePrintKeepsTheLowestMetricPerInterface) {
  auto two = platform::buildRouteMap(platform::parseRoutePrint(fixture("route-print-two-defaults.txt")));
  ASSERT_EQ(two.size(), 2u) << "the persistent-routes line has four fields and is no route";
  EXPECT_EQ(two["192.168.1.23"].gateway, "192.168.1.1");
  EXPECT_EQ(two["192.168.1.23"].metric, 35);
  EXPECT_EQ(two["10.0.0.57"].gateway, "10.0.0.1");
  EXPECT_EQ(two["10.0.0.57"].metric, 25);

  auto three = platform::parseRoutePrint(fixture("route-print-one-interface-three-defaults.txt"));
  ASSERT_EQ(three.size(), 3u);
  // An unreadable metric does not drop the route. It sorts behind every numeric one, so it is used
  // only when the interface has nothing better.
  EXPECT_EQ(three[2].metric, std::numeric_limits<int64_t>::max()) << "a metric that is no number is the largest";
  auto map = platform::buildRouteMap(three);
  ASSERT_EQ(map.size(), 1u);
  // Three routes share one interface here, and the one with metric 20 survives.
  EXPECT_EQ(map.begin()->second.metric, 20);

  // Equal metrics: the earlier line wins; an interface that is no address is skipped.
  auto tie = platform::buildRouteMap(platform::parseRoutePrint(
      "0.0.0.0 0.0.0.0 10.0.0.1 10.0.0.5 7\r\n0.0.0.0 0.0.0.0 10.0.0.2 10.0.0.5 7\r\n0.0.0.0 0.0.0.0 gw nohost 1\r\n"));
  // The "nohost" line has the best metric, 1, yet is left out because its interface column cannot
  // serve as a key.
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie["10.0.0.5"].gateway, "10.0.0.1");
}

// The kernel writes addresses as hex with the bytes reversed: 010200C0 reads back to front as C0
// 00 02 01, which is 192.0.2.1. Of the four rows, the second has a destination that is not zero
// and the third lacks the lowest flag bit, so eth0 and tun0 remain.
TEST(RouteTable, ProcNetRouteReadsUpDefaultRoutes) {
  const std::string text =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wlan0\t00000000\t0101A8C0\t0002\t0\t0\t5\t00000000\t0\t0\t0\n"  // not up
      "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n";
  auto routes = platform::parseProcNetRoute(text);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].interfaceName, "eth0");
  EXPECT_EQ(routes[0].gateway, "192.0.2.1");
  EXPECT_EQ(routes[0].metric, 100);
  EXPECT_EQ(routes[1].interfaceName, "tun0");
  // A default route without a gateway, as on a tunnel, is kept with a zero address and not
  // skipped.
  EXPECT_EQ(routes[1].gateway, "0.0.0.0");
}

TEST(BindingRules, NormalizeModeAndBindAddress) {
  EXPECT_EQ(ds::NormalizeNetworkMode("  ALL "), "all");
  EXPECT_EQ(ds::NormalizeNetworkMode("Manual"), "manual");
  // Matching ignores case and outer blanks, and whatever is not a known mode becomes auto.
  for (const char* m : {"Auto", "", "wifi"}) EXPECT_EQ(ds::NormalizeNetworkMode(m), "auto") << m;

  const std::pair<NetworkBinding, const char*> cases[] = {
      {{"manual", "", "", " 10.0.0.7 ", "", ""}, "10.0.0.7"},
      {{"manual", "", "", "", "", ""}, "127.0.0.1"},
      {{"auto", "", "", "2001:db8::1", "", ""}, "127.0.0.1"},
      {{"auto", "", "", "::ffff:10.1.2.3", "", ""}, "10.1.2.3"},
      {{"ALL", "", "", "10.0.0.7", "", ""}, "0.0.0.0"},
      {{"loopback", "", "", "10.0.0.7", "", ""}, "127.0.0.1"},
  };
  for (const auto& [binding, want] : cases) EXPECT_EQ(ds::ResolveBindIP(binding), want) << binding.IPv4;
}

// The system's answers, scripted.
struct FakeNetwork : platform::NetworkInfo {
  // Returns either the scripted list or an error, depending on fail, so one object can play a
  // working system and then a broken one within a test.
  Result<std::vector<OsInterface>> interfaces() override {
    if (fail) return Error("netlink unavailable");
    return ifs;
  }
  std::vector<DefaultRoute> defaultRoutes(const Context&) override { return routes; }
  std::string defaultSourceIPv4(const Context&) override { return source; }

  std::vector<OsInterface> ifs;
  std::vector<DefaultRoute> routes;
  std::string source;
  bool fail = false;
};

// Shared scene for the discovery and resolution tests: two usable interfaces, one of them with two
// addresses, plus a loopback and one that is down. The last two must not appear in a discovered
// list under their own names.
FakeNetwork twoHosts() {
  FakeNetwork net;
  net.ifs = {
      {1, "lo", true, {{"127.0.0.1", "255.0.0.0", true}}},
      {2, "wlan0", true, {{"192.168.1.23", "255.255.255.0", false}}},
      {3, "eth0", true, {{"10.0.0.57", "255.255.255.0", false}, {"10.0.0.9", "255.255.255.0", false}}},
      {4, "down0", false, {{"172.16.0.1", "255.255.0.0", false}}},
  };
  net.routes = {{"192.168.1.23", "wlan0", "192.168.1.1", 25}, {"10.0.0.57", "eth0", " 10.0.0.1 ", 35}};
  return net;
}

// Folds each entry into "ID/address", with a star on the default, so order, identity and default
// mark are compared in a single assertion.
std::vector<std::string> ids(const std::vector<NetworkInterface>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.ID + "/" + e.IPv4 + (e.IsDefault ? "*" : ""));
  return out;
}

TEST(Discovery, MetricRuleSortOrderAndFixedEntries) {
  auto net = twoHosts();
  auto list = discoverNetworkInterfaces(Context::background(), net);
  ASSERT_TRUE(list);
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"if:2/192.168.1.23*", "if:3/10.0.0.57", "if:3/10.0.0.9",
                                                  "all/0.0.0.0", "loopback/127.0.0.1"}))
      << "default first, then by name, then by address bytes (.57 before .9)";
  EXPECT_EQ((*list)[1].Gateway, "10.0.0.1");
  EXPECT_EQ((*list)[1].SubnetMask, "255.255.255.0");
  EXPECT_EQ((*list)[2].Gateway, "");

  // With no source address, as above, the default comes from the route metrics. Once a source is
  // given, the entry with that address takes the mark and moves to the front, although it has no
  // route of its own.
  net.source = "10.0.0.9";  // the probe's answer beats the metric rule
  list = discoverNetworkInterfaces(Context::background(), net);
  EXPECT_EQ(ids(*list)[0], "if:3/10.0.0.9*");
  // The former default has to lose its mark, or two entries would carry it.
  EXPECT_EQ(std::count_if(list->begin(), list->end(), [](auto& e) { return e.IsDefault; }), 1);

  net.fail = true;
  auto failed = discoverNetworkInterfaces(Context::background(), net);
  // The system's error is passed on with a prefix that names the failed step; the two fixed
  // entries are not returned in its place.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "list interfaces: netlink unavailable");
}

TEST(Resolution, StoredBindingsReadBackAsTheyResolve) {
  auto net = twoHosts();
  auto list = *discoverNetworkInterfaces(Context::background(), net);
  struct Case {
    const char* name;
    NetworkBinding stored;
    std::string mode, id, ip;
  };
  const Case cases[] = {
      {"manual, second address of its interface", {"manual", "if:3", "eth0", "10.0.0.9", "", ""}, "manual", "if:3",
       "10.0.0.9"},
      {"manual by id, address gone", {"manual", "if:3", "eth0", "10.0.0.99", "", ""}, "manual", "if:3", "10.0.0.57"},
      {"manual, address moved to another id", {"manual", "if:2", "", "10.0.0.9", "", ""}, "manual", "if:3",
       "10.0.0.9"},
      {"manual by address", {"manual", "if:99", "", "10.0.0.9", "", ""}, "manual", "if:3", "10.0.0.9"},
      {"manual by name", {"manual", "", " wlan0 ", "", "", ""}, "manual", "if:2", "192.168.1.23"},
      {"vanished manual reads as auto", {"manual", "if:99", "gone", "10.9.9.9", "", ""}, "auto", "if:2",
       "192.168.1.23"},
      {"auto", {"", "", "", "", "", ""}, "auto", "if:2", "192.168.1.23"},
      {"all", {"ALL", "if:3", "", "", "", ""}, "all", "all", "0.0.0.0"},
      {"loopback", {"loopback", "", "", "", "", ""}, "loopback", "loopback", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto b = resolveNetworkBindingFromList(list, c.stored);
    EXPECT_EQ(b.Mode, c.mode) << c.name;
    EXPECT_EQ(b.InterfaceID, c.id) << c.name;
    EXPECT_EQ(b.IPv4, c.ip) << c.name;
  }
  // Without real interfaces there is no default entry, so auto lands on loopback. The mode stays
  // auto, which keeps this case apart from a binding that asked for loopback.
  auto onlyFixed = resolveNetworkBindingFromList(fixedNetworkInterfaces(), {"manual", "if:3", "", "", "", ""});
  EXPECT_EQ(onlyFixed.Mode, "auto");
  EXPECT_EQ(onlyFixed.InterfaceID, "loopback");
  EXPECT_EQ(onlyFixed.SubnetMask, "255.0.0.0");
}

TEST(Resolution, RequestedBindingsAreStoredConcretely) {
  auto net = twoHosts();
  struct Case {
    const char* name;
    NetworkBinding requested;
    std::string mode, id, ip;
  };
  const Case cases[] = {
      {"manual naming loopback", {"manual", "loopback", "", "", "", ""}, "loopback", "loopback", "127.0.0.1"},
      {"loopback naming all", {"loopback", "", "", "0.0.0.0", "", ""}, "all", "all", "0.0.0.0"},
      {"manual, old id, live address", {"manual", "if:42", "", " 10.0.0.9 ", "", ""}, "manual", "if:3", "10.0.0.9"},
      {"manual, second address of its interface", {"manual", "if:3", "eth0", "10.0.0.9", "", ""}, "manual", "if:3",
       "10.0.0.9"},
      {"manual matching nothing", {"manual", "if:42", "gone", "10.9.9.9", "", ""}, "auto", "if:2", "192.168.1.23"},
      {"auto keeps today's interface", {"auto", "", "", "", "", ""}, "auto", "if:2", "192.168.1.23"},
  };
  for (const auto& c : cases) {
    auto b = normalizeRequestedNetworkBinding(Context::background(), net, c.requested);
    EXPECT_EQ(b.Mode, c.mode) << c.name;
    EXPECT_EQ(b.InterfaceID, c.id) << c.name;
    EXPECT_EQ(b.IPv4, c.ip) << c.name;
  }
  // A failed interface query gives no error here. The request is resolved as if only the fixed
  // entries existed, so even a manual one ends as auto on loopback.
  net.fail = true;
  auto b = normalizeRequestedNetworkBinding(Context::background(), net, {"manual", "if:3", "", "", "", ""});
  EXPECT_EQ(b.Mode, "auto");
  EXPECT_EQ(b.InterfaceID, "loopback");
}

TEST(Resolution, SelectionMark) {
  auto net = twoHosts();
  auto list = *discoverNetworkInterfaces(Context::background(), net);
  markSelected(list, {"manual", "if:99", "gone", "", "", ""});  // vanished: the default entry
  EXPECT_TRUE(list[0].IsSelected);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& e) { return e.IsSelected; }), 1);

  // The list still carries the mark from the call before, so this also checks that markSelected
  // clears old marks.
  markSelected(list, {"manual", "if:3", "", "10.0.0.9", "", ""});  // same ID on two entries: the address decides
  EXPECT_FALSE(list[0].IsSelected);
  EXPECT_FALSE(list[1].IsSelected);
  EXPECT_TRUE(list[2].IsSelected);
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& e) { return e.IsSelected; }), 1);

  FakeNetwork loopbackOnly;
  loopbackOnly.ifs = {{1, "lo", true, {{"127.0.0.1", "255.0.0.0", true}}}};
  auto bare = *discoverNetworkInterfaces(Context::background(), loopbackOnly);
  // The two entries are the fixed ones, all and then loopback; the real lo adds none.
  ASSERT_EQ(bare.size(), 2u);
  markSelected(bare, {"auto", "", "", "", "", ""});
  EXPECT_FALSE(bare[0].IsSelected);
  EXPECT_TRUE(bare[1].IsSelected) << "auto on a loopback-only machine resolves to loopback";
}

TEST(Discovery, ThisMachineAnswers) {
  // The real readers: whatever this machine has, the list ends with the two
  // fixed entries and holds at most one default.
  auto list = discoverNetworkInterfaces(Context::background(), platform::systemNetworkInfo());
  // Stops the test with the system's message before the list is dereferenced.
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_GE(list->size(), 2u);
  EXPECT_EQ((*list)[list->size() - 2].ID, "all");
  EXPECT_EQ(list->back().ID, "loopback");
  // Zero is allowed, since a machine without a default route has no default entry.
  EXPECT_LE(std::count_if(list->begin(), list->end(), [](auto& e) { return e.IsDefault; }), 1);
}

}  // namespace
}  // namespace ostrel::service
