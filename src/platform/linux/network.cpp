// Interfaces from getifaddrs, default routes from /proc/net/route, the default
// source address from a UDP "connect".
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/network.h"

namespace ostrel::platform {

namespace {

// A public resolver's address: only the routing decision is wanted.
constexpr const char* kProbeAddress = "8.8.8.8";
// A UDP connect sends no packet, so this port is never contacted; the address structure just needs
// one.
constexpr uint16_t kProbePort = 53;

// The IPv4 address as text, or an empty string for a null pointer or another address family.
std::string dotted(const sockaddr* sa) {
  if (sa == nullptr || sa->sa_family != AF_INET) return {};
  char buf[INET_ADDRSTRLEN];
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  return ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf) ? buf : "";
}

// Holds no data of its own: every call asks the system again, so changes to interfaces and routes
// show up at the next call.
class LinuxNetworkInfo final : public NetworkInfo {
 public:
  Result<std::vector<OsInterface>> interfaces() override {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return Error(std::strerror(errno));
    std::vector<OsInterface> out;
    // Maps an interface name to its position in out. Positions stay valid while the vector grows,
    // which pointers to its elements would not.
    std::map<std::string, size_t> byName;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      // getifaddrs gives one entry per address, so a name can come up several times. If eth0 was
      // stored at position 1, a later eth0 entry leaves added false and it->second at 1, and its
      // address joins the same interface.
      auto [it, added] = byName.emplace(a->ifa_name, out.size());
      if (added) {
        OsInterface i;
        i.name = a->ifa_name;
        i.index = ::if_nametoindex(a->ifa_name);
        i.up = (a->ifa_flags & IFF_UP) != 0;
        out.push_back(std::move(i));
      }
      // Skipped only after the interface has been recorded, so one without an IPv4 address is
      // still listed, with no addresses.
      if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
      if (a->ifa_addr->sa_family != AF_INET) continue;
      OsAddress addr;
      addr.ipv4 = dotted(a->ifa_addr);
      addr.mask = dotted(a->ifa_netmask);
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      addr.loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
      out[it->second].addresses.push_back(std::move(addr));
    }
    ::freeifaddrs(list);
    return out;
  }

  std::vector<DefaultRoute> defaultRoutes(const Context&) override {
    std::ifstream f("/proc/net/route");
    // An unreadable table gives the same empty result as having no default route.
    if (!f) return {};
    std::stringstream text;
    text << f.rdbuf();
    auto routes = parseProcNetRoute(text.str());
    // The table names interfaces; the route map is keyed by their addresses.
    auto ifs = interfaces();
    std::vector<DefaultRoute> out;
    for (auto& r : routes) {
      // Without the interface list no route can be given an address, so the result stays empty.
      if (!ifs) break;
      for (const auto& i : *ifs) {
        if (i.name != r.interfaceName) continue;
        for (const auto& a : i.addresses) {
          if (a.ipv4.empty()) continue;
          // One copy of the route for each address: a route on an interface with two IPv4
          // addresses gives two results, and one on an interface without any gives none.
          DefaultRoute withAddress = r;
          withAddress.interfaceAddress = a.ipv4;
          out.push_back(std::move(withAddress));
        }
      }
    }
    return out;
  }

  // Connects a datagram socket so that the kernel picks a source address, then reads that address
  // back with getsockname. Any failure, such as having no route, gives an empty string.
  std::string defaultSourceIPv4(const Context& ctx) override {
    if (ctx.done()) return {};
    // A UDP connect only consults the routing table; it never waits, so the
    // 500 ms limit cannot be reached.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kProbePort);
    ::inet_pton(AF_INET, kProbeAddress, &to.sin_addr);
    std::string result;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      sockaddr_in local{};
      socklen_t len = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
        result = dotted(reinterpret_cast<sockaddr*>(&local));
      }
    }
    ::close(fd);
    return result;
  }
};

}  // namespace

// One instance for the whole process, built on first use; C++ makes that first use thread-safe.
NetworkInfo& systemNetworkInfo() {
  static LinuxNetworkInfo info;
  return info;
}

}  // namespace ostrel::platform
