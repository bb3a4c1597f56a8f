#include "infra/forwarding/gateway_probe.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "common/strings.h"

namespace ostrel::infra::forwarding {

namespace {

using Clock = std::chrono::steady_clock;

// Non-blocking connect to one address, waiting until `deadline`.
Status connectBy(const ResolvedAddress& a, Clock::time_point deadline) {
  const int fd = ::socket(a.family, a.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
  if (fd < 0) return errorf("socket: {}", std::strerror(errno));
  Status result = ok();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
    if (errno != EINPROGRESS) {
      result = errorf("connect: {}", std::strerror(errno));
    } else {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLOUT, 0};
      const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      int err = 0;
      socklen_t len = sizeof err;
      if (ready == 0) {
        result = wrap("connect: %w", ErrContextDeadlineExceeded);
      } else if (ready < 0) {
        result = errorf("poll: {}", std::strerror(errno));
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        result = errorf("connect: {}", std::strerror(err != 0 ? err : errno));
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

Result<std::vector<ResolvedAddress>> systemResolve(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    return Error(::gai_strerror(rc));
  }
  std::vector<ResolvedAddress> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a{ai->ai_family, ai->ai_socktype, ai->ai_protocol, {}, ai->ai_addrlen};
    std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

// One run of the resolver, on a thread of its own so that waiting for it can
// end at the deadline.
struct GatewayProbe::Lookup {
  std::mutex mu;
  std::condition_variable_any done;
  std::optional<Result<std::vector<ResolvedAddress>>> result;
};

GatewayProbe::GatewayProbe(std::string address, std::chrono::milliseconds timeout, Resolver resolve)
    : address_(trim(address)), timeout_(timeout), resolve_(std::move(resolve)) {}

domain::forwarding::ProbeResult GatewayProbe::Probe(const Context& ctx) {
  auto took = Connect(ctx);
  if (!took) return {};
  return {true, static_cast<int64_t>(took->count())};
}

Result<std::chrono::milliseconds> GatewayProbe::Connect(const Context& ctx) {
  if (address_.empty()) return Error("no gateway address");
  OSTREL_TRY(const auto hp, splitHostPort(address_));
  Clock::time_point deadline = Clock::now() + timeout_;
  if (auto d = ctx.deadline()) deadline = std::min(deadline, *d);
  if (auto err = ctx.err()) return *err;

  const auto began = Clock::now();
  OSTREL_TRY(const auto addresses, resolve(ctx, deadline, hp.first, hp.second));
  if (addresses.empty()) return Error("resolve gateway: no address");
  Status last = ok();
  for (const auto& a : addresses) {
    if (Clock::now() >= deadline) return wrap("connect gateway: %w", ErrContextDeadlineExceeded);
    last = connectBy(a, deadline);
    if (last) return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  }
  return wrap("connect gateway: %w", last.error());
}

Result<std::vector<ResolvedAddress>> GatewayProbe::resolve(const Context& ctx, Clock::time_point deadline,
                                                           const std::string& host, const std::string& port) {
  std::shared_ptr<Lookup> lookup;
  {
    std::lock_guard lock(mu_);
    bool running = false;
    if (lookup_) {
      std::lock_guard inner(lookup_->mu);
      running = !lookup_->result.has_value();
    }
    if (!running) {
      auto fresh = std::make_shared<Lookup>();
      try {
        // Holds only what it needs, so the probe may go away before it ends.
        std::thread([fresh, resolve = resolve_, host, port] {
          auto found = resolve(host, port);
          std::lock_guard done(fresh->mu);
          fresh->result = std::move(found);
          fresh->done.notify_all();
        }).detach();
      } catch (const std::system_error& e) {
        return wrap("resolve gateway: %w", Error(e.what()));
      }
      lookup_ = std::move(fresh);
    }
    lookup = lookup_;
  }
  std::unique_lock lock(lookup->mu);
  if (!lookup->done.wait_until(lock, ctx.stopToken(), deadline, [&] { return lookup->result.has_value(); })) {
    return wrap("resolve gateway: %w", ctx.cancelled() ? ErrContextCanceled : ErrContextDeadlineExceeded);
  }
  if (!*lookup->result) return wrap("resolve gateway: %w", lookup->result->error());
  return **lookup->result;
}

}  // namespace ostrel::infra::forwarding
