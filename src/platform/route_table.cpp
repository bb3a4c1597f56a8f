/*
 * Turns the text of a system's route listing into default routes, then into a map with one route
 * per interface address. Both parsers walk the text through forEachLine and fields, skip lines
 * that do not fit, and report no error, so unusable text gives an empty list. The pieces they
 * handle are views into the caller's text; what a route keeps is copied into strings.
 */
#include "platform/route_table.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "common/strings.h"

namespace ostrel::platform {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Text that is empty or ends in a newline gives one last empty line; the parsers drop it by its
// field count.
template <typename Fn>
void forEachLine(std::string_view text, Fn fn) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    fn(trimView(text.substr(start, end - start)));
    start = end + 1;
  }
}

bool isIPAddress(std::string_view s) {
  // Plain addresses only: a zone ("%3") is no part of one here.
  if (s.find('%') != std::string_view::npos) return false;
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address(s, ec);
  return !ec;
}

// The whole field must be hexadecimal: "1G" stops early and "100000000" overflows 32 bits, so both
// fail.
bool parseHex32(std::string_view s, uint32_t& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::vector<DefaultRoute> parseRoutePrint(std::string_view text) {
  std::vector<DefaultRoute> routes;
  forEachLine(text, [&](std::string_view line) {
    auto f = fields(line);
    if (f.size() < 5 || f[0] != "0.0.0.0" || f[1] != "0.0.0.0") return;
    DefaultRoute r;
    r.gateway = trim(f[2]);
    r.interfaceAddress = trim(f[3]);
    auto metric = parseInt(trimView(f[4]));
    r.metric = metric ? *metric : std::numeric_limits<int64_t>::max();
    routes.push_back(std::move(r));
  });
  return routes;
}

std::vector<DefaultRoute> parseProcNetRoute(std::string_view text) {
  constexpr uint32_t kRouteUp = 0x1;
  std::vector<DefaultRoute> routes;
  bool header = true;
  forEachLine(text, [&](std::string_view line) {
    if (header) {  // "Iface Destination Gateway Flags RefCnt Use Metric Mask ..."
      header = false;
      return;
    }
    auto f = fields(line);
    uint32_t dest = 0, gw = 0, flags = 0, mask = 0;
    if (f.size() < 8 || !parseHex32(f[1], dest) || !parseHex32(f[2], gw) || !parseHex32(f[3], flags) ||
        !parseHex32(f[7], mask)) {
      return;
    }
    if (dest != 0 || mask != 0 || (flags & kRouteUp) == 0) return;
    DefaultRoute r;
    r.interfaceName = std::string(f[0]);
    // The kernel prints the address as it lies in memory: network byte order.
    boost::asio::ip::address_v4::bytes_type bytes{};
    // Copying the bytes undoes the host order: on a little-endian machine "0101A8C0" lies in
    // memory as C0 A8 01 01, which is 192.168.1.1.
    std::memcpy(bytes.data(), &gw, bytes.size());
    r.gateway = boost::asio::ip::address_v4(bytes).to_string();
    auto metric = parseInt(f[6]);
    r.metric = metric ? *metric : std::numeric_limits<int64_t>::max();
    routes.push_back(std::move(r));
  });
  return routes;
}

RouteMap buildRouteMap(const std::vector<DefaultRoute>& routes) {
  RouteMap map;
  for (const auto& r : routes) {
    // An empty address fails here, so routes from parseProcNetRoute count only once the caller has
    // filled theirs in.
    if (!isIPAddress(r.interfaceAddress)) continue;
    auto it = map.find(r.interfaceAddress);
    if (it == map.end() || r.metric < it->second.metric) {
      map[r.interfaceAddress] = DefaultRouteRecord{r.gateway, r.metric};
    }
  }
  return map;
}

}  // namespace ostrel::platform
