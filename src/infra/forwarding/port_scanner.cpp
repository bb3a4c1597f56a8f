#include "infra/forwarding/port_scanner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace ostrel::infra::forwarding {

namespace {

// Binds and listens like a forward's listener does (address reuse included),
// then closes at once.
bool canListen(const std::string& host, uint16_t port) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof *v6;
  } else {
    return false;
  }
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Result<std::vector<int64_t>> PortScanner::ScanAvailable(const Context& ctx, std::string_view host, int64_t start,
                                                        int64_t end) {
  if (start <= 0 || end <= 0) return errorf("invalid port range: {}-{}", start, end);
  std::vector<int64_t> free;
  if (end < start) return free;
  std::string h(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  for (int64_t port = start; port <= end && port <= 65535; ++port) {
    if (auto e = ctx.err()) return *e;
    if (canListen(h, static_cast<uint16_t>(port))) free.push_back(port);
  }
  return free;
}

}  // namespace ostrel::infra::forwarding
