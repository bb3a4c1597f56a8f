/*
 * Times how long it takes to reach a configured address over TCP, with one deadline for name
 * lookup and connecting. Connect gets the addresses from resolve and tries them in order until one
 * accepts; Probe turns any error into a default result. The lookup runs on a detached thread that
 * shares a Lookup with its waiters, so it can outlast them. mu_ guards which Lookup is current,
 * and the mutex inside Lookup guards its result.
 */
#include "infra/forwarding/gateway_probe.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

#include "common/strings.h"
#include "platform/socket_handle.h"

namespace ostrel::infra::forwarding {

namespace {

using Clock = std::chrono::steady_clock;

// Connects to one address, waiting until `deadline`.
Status connectBy(const ResolvedAddress& a, Clock::time_point deadline) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.open(a.protocol(), ec);
  if (ec) return errorf("socket: {}", ec.message());
  platform::makeNotInheritable(socket.native_handle());
  std::optional<boost::system::error_code> done;
  socket.async_connect(a, [&](const boost::system::error_code& e) { done = e; });
  io.run_until(deadline);
  // Still empty when run_until gave up before the handler ran. The pending handler is then
  // destroyed with `io`, not called, so its reference to `done` is not used after return.
  if (!done) return wrap("connect: %w", ErrContextDeadlineExceeded);
  if (*done) return errorf("connect: {}", done->message());
  return ok();
}

}  // namespace

Result<std::vector<ResolvedAddress>> systemResolve(const std::string& host, const std::string& port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  boost::system::error_code ec;
  const auto found = resolver.resolve(host, port, ec);
  if (ec) return Error(ec.message());
  std::vector<ResolvedAddress> out;
  for (const auto& entry : found) out.push_back(entry.endpoint());
  return out;
}

// One run of the resolver, on a thread of its own so that waiting for it can
// end at the deadline.
struct GatewayProbe::Lookup {
  std::mutex mu;
  // The _any variant is needed because its waits accept a stop token.
  std::condition_variable_any done;
  // Empty while the resolver runs; then holds its addresses or its error.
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
  // The earlier limit wins: a 2 s timeout with a context ending in 500 ms gives 500 ms.
  if (auto d = ctx.deadline()) deadline = std::min(deadline, *d);
  if (auto err = ctx.err()) return *err;

  // Started before the lookup, so the returned time includes it and any failed attempts: 30 ms of
  // lookup, 100 ms until a refusal and a 20 ms connect give 150 ms.
  const auto began = Clock::now();
  OSTREL_TRY(const auto addresses, resolve(ctx, deadline, hp.first, hp.second));
  if (addresses.empty()) return Error("resolve gateway: no address");
  Status last = ok();
  for (const auto& a : addresses) {
    // Addresses share the one deadline, so a silent one may use up what is left for those after
    // it.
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
      // Only a running lookup is joined; a finished one is replaced, so its old answer is not
      // reused.
      running = !lookup_->result.has_value();
    }
    if (!running) {
      auto fresh = std::make_shared<Lookup>();
      try {
        // Holds only what it needs, so the probe may go away before it ends.
        std::thread([fresh, resolve = resolve_, host, port] {
          auto found = resolve(host, port);
          // Locked only after the resolver returns; holding it during the call would block waiters
          // past their deadline.
          std::lock_guard done(fresh->mu);
          fresh->result = std::move(found);
          fresh->done.notify_all();
        }).detach();
      } catch (const std::system_error& e) {
        return wrap("resolve gateway: %w", Error(e.what()));
      }
      // Stored only once the thread has started, or later probes would wait on a Lookup that
      // nothing fills.
      lookup_ = std::move(fresh);
    }
    // This copy keeps the Lookup alive after mu_ is released, even if another call replaces
    // lookup_.
    lookup = lookup_;
  }
  std::unique_lock lock(lookup->mu);
  if (!lookup->done.wait_until(lock, ctx.stopToken(), deadline, [&] { return lookup->result.has_value(); })) {
    return wrap("resolve gateway: %w", ctx.cancelled() ? ErrContextCanceled : ErrContextDeadlineExceeded);
  }
  if (!*lookup->result) return wrap("resolve gateway: %w", lookup->result->error());
  // Copied, not moved, as other probes may be reading the same result.
  return **lookup->result;
}

}  // namespace ostrel::infra::forwarding
