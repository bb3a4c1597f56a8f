// Interfaces from GetAdaptersAddresses, default routes from
// GetIpForwardTable2, the default source address from a UDP "connect".
#include "platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <map>

#include "common/result.h"
#include "platform/windows/wide.h"

namespace ostrel::platform {

namespace {

// A public resolver's address: only the routing decision is wanted.
constexpr const char* kProbeAddress = "8.8.8.8";
constexpr uint16_t kProbePort = 53;

std::string dotted(in_addr a) {
  char buf[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, buf, sizeof buf) != nullptr ? buf : "";
}

std::string maskOf(ULONG prefixLength) {
  in_addr mask{};
  if (::ConvertLengthToIpv4Mask(prefixLength, &mask.s_addr) != NO_ERROR) return {};
  return dotted(mask);
}

// Winsock must be started once per process before its first socket.
bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

struct Adapter {
  OsInterface os;
  ULONG ipv4Metric = 0;  // the interface's part of a route's metric
};

Result<std::vector<Adapter>> readAdapters() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the size query and the read: a few tries.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()), &size);
  }
  std::vector<Adapter> out;
  if (rc == ERROR_NO_DATA) return out;
  if (rc != NO_ERROR) return Error(windows::errorText(rc));
  for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()); a != nullptr; a = a->Next) {
    Adapter adapter;
    OsInterface& i = adapter.os;
    i.index = a->IfIndex;
    i.name = a->FriendlyName != nullptr ? windows::toUtf8(a->FriendlyName) : std::string();
    i.up = a->OperStatus == IfOperStatusUp;
    adapter.ipv4Metric = a->Ipv4Metric;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      const in_addr in = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
      OsAddress addr;
      addr.ipv4 = dotted(in);
      addr.mask = maskOf(u->OnLinkPrefixLength);
      addr.loopback = (ntohl(in.s_addr) >> 24) == 127;
      i.addresses.push_back(std::move(addr));
    }
    out.push_back(std::move(adapter));
  }
  return out;
}

class WindowsNetworkInfo final : public NetworkInfo {
 public:
  Result<std::vector<OsInterface>> interfaces() override {
    OSTREL_TRY(auto adapters, readAdapters());
    std::vector<OsInterface> out;
    for (auto& a : adapters) out.push_back(std::move(a.os));
    return out;
  }

  // What `route print -4` shows for each default route: the interface by its
  // (first) address, the next hop or "On-link", and the metric Windows uses,
  // the route's plus its interface's.
  std::vector<DefaultRoute> defaultRoutes(const Context&) override {
    std::map<NET_IFINDEX, const Adapter*> adapterOf;
    auto adapters = readAdapters();
    if (!adapters) return {};
    for (const auto& a : *adapters) {
      if (!a.os.addresses.empty()) adapterOf.emplace(a.os.index, &a);
    }
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    if (::GetIpForwardTable2(AF_INET, &table) != NO_ERROR) return {};
    std::vector<DefaultRoute> out;
    for (ULONG k = 0; k < table->NumEntries; ++k) {
      const MIB_IPFORWARD_ROW2& r = table->Table[k];
      if (r.DestinationPrefix.PrefixLength != 0 || r.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr != 0) continue;
      const auto at = adapterOf.find(r.InterfaceIndex);
      if (at == adapterOf.end()) continue;
      const in_addr hop = r.NextHop.Ipv4.sin_addr;
      DefaultRoute d;
      d.interfaceAddress = at->second->os.addresses.front().ipv4;
      d.gateway = hop.s_addr == 0 ? "On-link" : dotted(hop);
      d.metric = static_cast<int64_t>(r.Metric) + at->second->ipv4Metric;
      out.push_back(std::move(d));
    }
    ::FreeMibTable(table);
    return out;
  }

  std::string defaultSourceIPv4(const Context& ctx) override {
    if (ctx.done() || !winsockReady()) return {};
    // A UDP connect only consults the routing table; it never waits, so the
    // 500 ms limit cannot be reached.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kProbePort);
    ::inet_pton(AF_INET, kProbeAddress, &to.sin_addr);
    std::string result;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      sockaddr_in local{};
      int len = sizeof local;
      if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
        result = dotted(local.sin_addr);
      }
    }
    ::closesocket(s);
    return result;
  }
};

}  // namespace

NetworkInfo& systemNetworkInfo() {
  static WindowsNetworkInfo info;
  return info;
}

}  // namespace ostrel::platform
