#include "infra/forwarding/gateway_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "common/strings.h"

namespace ostrel::forwarding {

namespace {

using Clock = std::chrono::steady_clock;

// Non-blocking connect to one address, waiting until `deadline`.
bool connectBy(const addrinfo* ai, Clock::time_point deadline) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
  if (!ok && errno == EINPROGRESS) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    if (left > 0 && ::poll(&p, 1, static_cast<int>(left)) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

GatewayProbe::GatewayProbe(std::string address, std::chrono::milliseconds timeout)
    : address_(trim(address)), timeout_(timeout) {}

domain::forwarding::ProbeResult GatewayProbe::Probe(const Context& ctx) {
  if (address_.empty()) return {};
  auto hp = splitHostPort(address_);
  if (!hp) return {};
  Clock::time_point deadline = Clock::now() + timeout_;
  if (auto d = ctx.deadline()) deadline = std::min(deadline, *d);
  if (ctx.done()) return {};

  const auto began = Clock::now();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(hp->first.c_str(), hp->second.c_str(), &hints, &list) != 0) return {};
  bool ok = false;
  for (addrinfo* ai = list; ai != nullptr && !ok && Clock::now() < deadline; ai = ai->ai_next) {
    ok = connectBy(ai, deadline);
  }
  ::freeaddrinfo(list);
  if (!ok) return {};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  return {true, static_cast<int64_t>(ms)};
}

}  // namespace ostrel::forwarding
