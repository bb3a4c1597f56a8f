/*
 * Dials a target through a SOCKS5 server and hands back the connected socket. Dial first picks the
 * server: a session that parses as ip:port is the server itself and needs no credentials, while
 * any other session goes into the user name sent to the configured address. It then connects, and
 * runs negotiate and connectTarget on the same socket in that order, since CONNECT may only follow
 * the finished method and password exchange. Context watches share one abort action that ends
 * whichever network wait is pending.
 */
#include "infra/forwarding/socks5_dialer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <vector>

#include "common/log.h"
#include "common/strings.h"
#include "infra/forwarding/context_watch.h"
#include "infra/forwarding/io_error.h"
#include "infra/forwarding/socket_io.h"
#include "infra/forwarding/codec/socks5_codec.h"
#include "platform/socket_handle.h"

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

// For example, " bob " with session "s1" gives "bob-zone-custom-session-s1". Dial takes the empty
// result as invalid credentials and stops before connecting.
std::string buildUpstreamUsername(std::string_view user, std::string_view session) {
  std::string_view u = trimView(user);
  std::string_view s = trimView(session);
  if (u.empty() || s.empty()) return {};
  return fmt::format("{}-zone-custom-session-{}", u, s);
}

// No value isn't an error here: it tells Dial that the session is a label for the configured
// gateway. Host names fail make_address and so end up on that path too.
std::optional<std::string> parseSessionUpstreamAddress(std::string_view session) {
  std::string_view s = trimView(session);
  if (s.empty()) return std::nullopt;
  auto hp = splitHostPort(s);
  if (!hp) return std::nullopt;
  std::string host = trim(hp->first);
  if (host.find('%') != std::string::npos) return std::nullopt;  // zones are not addresses here
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  auto port = parseInt(trimView(hp->second));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  // ::ffff:a.b.c.d becomes a.b.c.d, so Dial later opens an IPv4 socket for it.
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
  return joinHostPort(ip.to_string(), std::to_string(*port));
}

UpstreamSOCKS5Dialer::UpstreamSOCKS5Dialer(std::string_view address, std::chrono::steady_clock::duration timeout,
                                           CredentialProvider credentialProvider, std::string_view fallbackUsername,
                                           std::string fallbackPassword)
    : address_(trim(address)),
      timeout_(timeout),
      credentialProvider_(std::move(credentialProvider)),
      fallbackUsername_(trim(fallbackUsername)),
      fallbackPassword_(std::move(fallbackPassword)) {}

// Waits for lookups still on the pool: they hold a raw pointer to this dialer and read its
// provider and fallback fields.
UpstreamSOCKS5Dialer::~UpstreamSOCKS5Dialer() { blocking_.join(); }

// The provider's pair counts only if both parts are non-blank; the two sources are never mixed, so
// a user without a password falls through to the whole configured pair. A provider error is kept
// aside and returned only when the fallback is unusable as well.
Result<GatewayCredentials> UpstreamSOCKS5Dialer::resolveCredentials(const Context& ctx) const {
  std::optional<Error> providerErr;
  if (credentialProvider_) {
    auto got = credentialProvider_(ctx);
    if (!got) {
      providerErr = got.error();
    } else {
      std::string user = trim(got->user);
      std::string password = trim(got->password);
      if (!user.empty() && !password.empty()) return GatewayCredentials{std::move(user), std::move(password)};
    }
  }
  // The password is trimmed only for this test; it is returned exactly as configured.
  if (!fallbackUsername_.empty() && !trimView(fallbackPassword_).empty()) {
    return GatewayCredentials{fallbackUsername_, fallbackPassword_};
  }
  if (providerErr) return *providerErr;
  return Error("upstream credentials are unavailable");
}

namespace {

using LookupOutcome = std::optional<Result<GatewayCredentials>>;

// Takes ctx by value so the coroutine on the pool has its own copy. The result is an optional
// because co_spawn needs a default-constructible type to pass along with an exception.
asio::awaitable<LookupOutcome> callResolve(const UpstreamSOCKS5Dialer* dialer, Context ctx) {
  co_return dialer->resolveCredentials(ctx);
}


}  // namespace

asio::awaitable<Result<GatewayCredentials>> UpstreamSOCKS5Dialer::lookupCredentials(const Context& ctx) const {
  // Without a provider only the configured fallback remains: nothing blocks,
  // so no hop to another thread.
  if (!credentialProvider_) co_return resolveCredentials(ctx);
  // Only the lookup runs on the pool; this coroutine resumes on its own executor. An exception is
  // rethrown by the co_await, so the optional holds a value when it is dereferenced.
  LookupOutcome got = co_await asio::co_spawn(blocking_.get_executor(), callResolve(this, ctx), asio::use_awaitable);
  co_return std::move(*got);
}

asio::awaitable<Result<void>> negotiate(tcp::socket& sock, std::string_view user, std::string_view password,
                                        bool direct) {
  std::string auth;
  if (!direct) {
    // Built before the first write, so credentials that can't be encoded fail with nothing sent.
    auto req = socks5::authRequest(user, password);
    if (!req) co_return req.error();
    auth = std::move(*req);
  }
  const auto hello = socks5::methodRequest(direct);
  auto sent = co_await writeAll(sock, hello.data(), hello.size());
  if (!sent) co_return sent.error();
  std::array<uint8_t, 2> answer{};
  auto got = co_await readExact(sock, answer.data(), answer.size());
  if (!got) co_return got.error();
  if (auto ok = socks5::checkMethodReply(answer, direct); !ok) co_return ok.error();
  if (direct) co_return Result<void>{};

  sent = co_await writeAll(sock, auth.data(), auth.size());
  if (!sent) co_return sent.error();
  got = co_await readExact(sock, answer.data(), answer.size());
  if (!got) co_return got.error();
  co_return socks5::checkAuthReply(answer);
}

// A target given as a name goes to the server unresolved; no local lookup is made for it.
asio::awaitable<Result<void>> connectTarget(tcp::socket& sock, std::string_view target) {
  auto addr = socks5::parseTarget(target);
  if (!addr) co_return addr.error();
  if (addr->isName) log::printf("[forwarding] remote dns via upstream socks5 for host={}", addr->host);
  auto req = socks5::connectRequest(*addr);
  if (!req) co_return req.error();
  auto sent = co_await writeAll(sock, req->data(), req->size());
  if (!sent) co_return sent.error();

  // The reply is at most 4 + 1 + 255 + 2 bytes.
  std::array<uint8_t, 262> reply{};
  size_t have = 0;
  for (;;) {
    // step.size is the total length needed so far, not the increment: with 5 bytes held and a size
    // of 10, 5 more are read. Reading no further than asked matters, since bytes after the reply
    // already belong to the target's stream and would be lost to the caller.
    ParseStep step = socks5::parseConnectReply(std::span<const uint8_t>(reply.data(), have));
    if (step.kind == ParseStep::Kind::Done) co_return Result<void>{};
    if (step.kind == ParseStep::Kind::Fail) co_return *step.error;
    auto got = co_await readExact(sock, reply.data() + have, step.size - have);
    if (!got) co_return got.error();
    have = step.size;
  }
}

asio::awaitable<Result<tcp::socket>> UpstreamSOCKS5Dialer::Dial(Context ctx, std::string session,
                                                                std::string target) const {
  session = trim(session);
  const auto ex = co_await asio::this_coro::executor;

  std::string upstream;
  std::string user;
  std::string password;
  const std::optional<std::string> directAddr = parseSessionUpstreamAddress(session);
  const bool direct = directAddr.has_value();
  if (direct) {
    upstream = *directAddr;
  } else {
    if (address_.empty()) co_return Error("upstream address is empty");
    upstream = address_;
  }

  if (direct) {
    log::printf("[forwarding] upstream relay direct: socks5://{}", upstream);
  } else {
    auto creds = co_await lookupCredentials(ctx);
    if (!creds) {
      log::printf("[forwarding] upstream relay (credentials unavailable): "
                  "socks5://{{{{username}}}}-zone-custom-session-{}:{{{{password}}}}@{}",
                  session, upstream);
      co_return creds.error();
    }
    user = buildUpstreamUsername(creds->user, session);
    password = std::move(creds->password);
    if (user.empty() || password.empty()) {
      log::printf("[forwarding] upstream relay (invalid credentials): "
                  "socks5://{{{{username}}}}-zone-custom-session-{}:{{{{password}}}}@{}",
                  session, upstream);
      co_return Error("upstream auth credentials are empty");
    }
    // The doubled braces print a literal {{password}}, so the log shows the user name but not the
    // password.
    log::printf("[forwarding] upstream relay: socks5://{}:{{{{password}}}}@{}", user, upstream);
  }
  // The lookup may have outlasted the context, so it is checked again before a socket is opened.
  if (auto e = ctx.err()) co_return *e;

  auto hp = splitHostPort(upstream);
  if (!hp) co_return hp.error();
  auto port = parseInt(hp->second);
  // The range check keeps the later cast to uint16_t exact; 65536 would otherwise turn into port
  // 0.
  if (!port || *port < 0 || *port > 65535) co_return errorf("dial tcp {}: invalid port", upstream);

  tcp::socket sock(ex);
  tcp::resolver resolver(ex);
  // Covers each stage: cancelling the resolver ends a name lookup, closing the socket ends a
  // connect, read or write. It refers to both objects, so they are declared before the watches and
  // outlive them.
  auto abort = [&sock, &resolver] {
    resolver.cancel();
    closeQuietly(sock);
  };
  ContextWatch whole(ex, ctx, abort);
  {
    // This watch lives only in this block, so timeout_ covers name resolution and all connection
    // attempts together, but not the SOCKS5 exchange, which only ctx bounds.
    Context connectCtx = Context::withTimeout(ctx, timeout_);
    ContextWatch connectWatch(ex, connectCtx, abort);
    boost::system::error_code ec;
    std::vector<tcp::endpoint> endpoints;
    auto ip = asio::ip::make_address(hp->first, ec);
    if (!ec) {
      endpoints.emplace_back(ip, static_cast<uint16_t>(*port));
    } else {
      auto [rec, results] = co_await resolver.async_resolve(hp->first, hp->second, asio::as_tuple(asio::use_awaitable));
      // Replaces the parse error that led here. From now on ec holds the outcome of the lookup or
      // of the latest attempt, and a failed lookup skips the loop with its error intact.
      ec = rec;
      for (const auto& r : results) endpoints.push_back(r.endpoint());
    }
    // One address after the other, like a dialer of a name with several.
    for (const auto& endpoint : endpoints) {
      // open fails on a socket that is already open, so the previous attempt's one is closed
      // first.
      closeQuietly(sock);
      sock.open(endpoint.protocol(), ec);
      if (ec) continue;
      platform::makeNotInheritable(sock.native_handle());
      auto [cec] = co_await sock.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
      ec = cec;
      // Once a watch has fired, trying the next address would reopen the socket that abort has
      // just closed.
      if (!ec || whole.fired() || connectWatch.fired()) break;
    }
    if (ec) {
      closeQuietly(sock);
      // After an abort ec only says that the operation was cancelled, so the cause is looked up.
      // The caller's context comes first because connectCtx derives from it.
      if (auto e = ctx.err()) co_return errorf("dial tcp {}: {}", upstream, e->message());
      if (connectWatch.fired()) co_return errorf("dial tcp {}: i/o timeout", upstream);
      co_return errorf("dial tcp {}: {}", upstream, ioError(ec).message());
    }
  }

  auto negotiated = co_await negotiate(sock, user, password, direct);
  if (!negotiated) {
    closeQuietly(sock);
    // The exchange failed because the watch closed the socket, so the context's own error is the
    // useful one.
    if (whole.fired()) co_return *ctx.err();
    co_return negotiated.error();
  }
  auto connected = co_await connectTarget(sock, target);
  if (!connected) {
    closeQuietly(sock);
    if (whole.fired()) co_return *ctx.err();
    co_return connected.error();
  }
  co_return std::move(sock);
}

}  // namespace ostrel::infra::forwarding
