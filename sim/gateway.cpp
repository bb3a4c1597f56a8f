/*
 * Runs a SOCKS5 server that logs clients in, dials the target they ask for and relays bytes both
 * ways. acceptLoop spawns one serveClient per connection, which calls openTunnel; that runs
 * handshake under a deadline, going through authenticate, readTarget and dialTarget, and gives
 * back the connected upstream socket for relay. mode_ is atomic and read at two points of a
 * connection's life, on entry for Silent and after the request for Reject, while Refuse works by
 * closing the acceptor. listen must come first, since it stores the endpoint that setMode later
 * reopens.
 */
#include "gateway.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <ctime>

#include "common/context.h"
#include "common/log.h"
#include "common/strings.h"
#include "infra/forwarding/buffered_reader.h"
#include "infra/forwarding/context_watch.h"
#include "infra/forwarding/io_error.h"
#include "infra/forwarding/relay.h"
#include "infra/forwarding/codec/socks5_codec.h"
#include "api_helpers.h"
#include "socks5_auth.h"

namespace ostrel::sim {

namespace asio = boost::asio;
using asio::ip::tcp;
using infra::forwarding::BufferedReader;
using infra::forwarding::ParseStep;
namespace codec = infra::forwarding::socks5;

namespace {

// From accept to an open tunnel: handshake, name resolution and connect.
constexpr auto kHandshakeTimeout = std::chrono::seconds(20);
constexpr size_t kHandshakeLimit = 1024;
constexpr uint8_t kReplyHostUnreachable = 0x04;
constexpr uint8_t kReplyConnectionRefused = 0x05;
constexpr uint8_t kReplyNetworkUnreachable = 0x03;

// Closing makes pending operations on the socket fail, which is how the deadline in openTunnel
// ends a stalled handshake. The error_code overload keeps a failing close from throwing.
void closeQuietly(tcp::socket& s) {
  boost::system::error_code ec;
  s.close(ec);
}

asio::awaitable<Result<void>> writeAll(tcp::socket& s, const void* data, size_t n) {
  auto [ec, put] = co_await asio::async_write(s, asio::buffer(data, n), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return infra::forwarding::ioError(ec);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> sendReply(tcp::socket& s, uint8_t code) {
  const auto r = codec::reply(code);
  co_return co_await writeAll(s, r.data(), r.size());
}

uint8_t replyFor(const boost::system::error_code& ec) {
  if (ec == asio::error::connection_refused) return kReplyConnectionRefused;
  if (ec == asio::error::network_unreachable) return kReplyNetworkUnreachable;
  if (ec == asio::error::host_unreachable || ec == asio::error::host_not_found ||
      ec == asio::error::host_not_found_try_again) {
    return kReplyHostUnreachable;
  }
  return codec::kReplyGeneralFailure;
}

// Connects `sock` (already on the caller's I/O context) to host:port; on
// failure `reply` holds the SOCKS5 code to answer with.
asio::awaitable<Result<void>> dialTarget(tcp::socket& sock, std::string target, uint8_t& reply) {
  // Set before parsing, so a target that cannot be split or has a bad port still leaves a code to
  // send.
  reply = codec::kReplyGeneralFailure;
  OSTREL_CO_TRY(auto hp, splitHostPort(target));
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(hp.first, ec);
  if (!ec) {
    OSTREL_CO_TRY(long long port, parseInt(hp.second));
    auto [cec] = co_await sock.async_connect(tcp::endpoint(ip, static_cast<uint16_t>(port)),
                                             asio::as_tuple(asio::use_awaitable));
    if (cec) reply = replyFor(cec);
    if (cec) co_return infra::forwarding::ioError(cec);
    co_return Result<void>{};
  }
  tcp::resolver resolver(sock.get_executor());
  auto [rec, results] = co_await resolver.async_resolve(hp.first, hp.second, asio::as_tuple(asio::use_awaitable));
  if (rec) {
    reply = kReplyHostUnreachable;
    co_return errorf("resolve {}: {}", hp.first, infra::forwarding::ioError(rec).message());
  }
  // Tries the resolved endpoints in turn until one connects; cec holds an error only if none does,
  // and then it is that of the last one tried.
  auto [cec, ep] = co_await asio::async_connect(sock, results, asio::as_tuple(asio::use_awaitable));
  if (cec) reply = replyFor(cec);
  if (cec) co_return infra::forwarding::ioError(cec);
  co_return Result<void>{};
}

}  // namespace

std::optional<GatewayMode> parseGatewayMode(std::string_view name) {
  if (name == "normal") return GatewayMode::Normal;
  if (name == "silent") return GatewayMode::Silent;
  if (name == "refuse") return GatewayMode::Refuse;
  if (name == "reject") return GatewayMode::Reject;
  return std::nullopt;
}

std::string_view gatewayModeName(GatewayMode m) {
  switch (m) {
    case GatewayMode::Normal: return "normal";
    case GatewayMode::Silent: return "silent";
    case GatewayMode::Refuse: return "refuse";
    case GatewayMode::Reject: return "reject";
  }
  return "normal";
}

Gateway::Gateway(infra::forwarding::IoPool& pool, SimState& state, GatewayAuth auth, GatewayMode mode)
    : pool_(pool), state_(state), auth_(std::move(auth)), mode_(mode), acceptStrand_(asio::make_strand(pool.context())),
      acceptor_(acceptStrand_) {}

Gateway::~Gateway() = default;

Result<tcp::endpoint> Gateway::listen(const tcp::endpoint& ep) {
  endpoint_ = ep;
  // Opened even in Refuse mode, because binding is what turns a requested port 0 into a real
  // number; local_endpoint then records it for later reopening.
  if (auto st = openAcceptor(); !st) return st.error();
  endpoint_ = acceptor_.local_endpoint();
  // The port stays ours while refusing: the listener is reopened on it later.
  if (mode_.load() == GatewayMode::Refuse) {
    closeAcceptor();
  } else {
    asio::co_spawn(acceptStrand_, acceptLoop(), asio::detached);
  }
  return endpoint_;
}

Result<void> Gateway::openAcceptor() {
  boost::system::error_code ec;
  acceptor_.open(endpoint_.protocol(), ec);
  // Must precede bind, so that reopening the port is not blocked by old connections still in
  // TIME_WAIT.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint_, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return {};
  // Closing after a partial open keeps is_open() false, which setMode relies on to know that it
  // has to open again.
  closeAcceptor();
  return errorf("listen tcp {}: {}", joinHostPort(endpoint_.address().to_string(), std::to_string(endpoint_.port())),
                infra::forwarding::ioError(ec).message());
}

void Gateway::closeAcceptor() {
  boost::system::error_code ec;
  acceptor_.close(ec);
}

void Gateway::setMode(GatewayMode m) {
  // Connections see the new mode at once, but the listener changes only when the posted job runs,
  // as the acceptor belongs to the strand. Setting the current mode again posts nothing.
  const GatewayMode old = mode_.exchange(m);
  if (old == m) return;
  // The job and the coroutines hold a plain this pointer, so the Gateway must outlive all work it
  // has put on the pool.
  asio::post(acceptStrand_, [this, m] {
    if (m == GatewayMode::Refuse) {
      closeAcceptor();
    } else if (!acceptor_.is_open()) {
      // A failed reopen leaves the acceptor closed, so a later switch to another mode, say from
      // normal to silent, tries again.
      if (auto st = openAcceptor(); !st) {
        log::printf("[sim] gateway: {}", st.error());
        return;
      }
      asio::co_spawn(acceptStrand_, acceptLoop(), asio::detached);
    }
  });
}

asio::awaitable<void> Gateway::acceptLoop() {
  for (;;) {
    asio::io_context& home = pool_.next();
    // Creates the socket on home, where serveClient is also spawned, so the socket and its
    // coroutine run on the same context.
    auto [ec, sock] = co_await acceptor_.async_accept(home, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // A close followed quickly by a reopen can leave is_open() true here, so the aborted accept
      // is checked as well; without that, this loop would go on beside the newly spawned one.
      if (!acceptor_.is_open() || ec == asio::error::operation_aborted) break;
      // Out of descriptors and the like: pause instead of spinning.
      asio::steady_timer pause(acceptStrand_, std::chrono::milliseconds(20));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    asio::co_spawn(home, serveClient(std::move(sock)), asio::detached);
  }
}

asio::awaitable<void> Gateway::serveClient(Socket client) {
  // The handshake and the silent sink run in coroutines of their own, so this
  // frame, which lives as long as the tunnel, holds little more than the sockets.
  if (mode_.load() == GatewayMode::Silent) {
    // The mode is not read again, so a connection taken while silent stays unanswered until it
    // ends, even after setMode.
    co_await swallow(client);
    co_return;
  }
  auto upstream = co_await openTunnel(client);
  if (!upstream) co_return;
  co_await infra::forwarding::relay(client, *upstream);
  closeQuietly(*upstream);
}

asio::awaitable<void> Gateway::swallow(Socket& client) {
  std::array<char, 512> sink;
  for (;;) {
    // Reading and discarding keeps the client's sends from stalling and lets the loop notice when
    // it disconnects.
    auto [ec, n] = co_await client.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
}

asio::awaitable<std::optional<Gateway::Socket>> Gateway::openTunnel(Socket& client) {
  BufferedReader reader(client, kHandshakeLimit);
  // Declared before watch, whose callback reads it: locals are destroyed in reverse, so the
  // callback's owner goes first. It is non-null only while dialTarget runs.
  Socket* dialing = nullptr;
  const auto ex = co_await asio::this_coro::executor;
  const Context deadline = Context::withTimeout(Context::background(), kHandshakeTimeout);
  infra::forwarding::ContextWatch watch(ex, deadline, [&client, &dialing] {
    closeQuietly(client);
    if (dialing) closeQuietly(*dialing);
  });
  auto opened = co_await handshake(client, reader, dialing);
  if (!opened) co_return std::nullopt;
  // Bytes the client sent right behind its request go first.
  if (reader.size() > 0) {
    // The reader has already taken these bytes off the socket, so relay would never see them.
    auto sent = co_await writeAll(*opened, reader.data().data(), reader.size());
    if (!sent) co_return std::nullopt;
  }
  co_return std::move(*opened);
}

asio::awaitable<Result<Gateway::Socket>> Gateway::handshake(Socket& client, BufferedReader& reader,
                                                            Socket*& dialing) {
  OSTREL_CO_TRY(std::string session, co_await authenticate(client, reader));
  // Counted once the login succeeds, so connections that Reject mode or a failed dial ends are
  // included.
  state_.countConnection(session);
  OSTREL_CO_TRY(std::string target, co_await readTarget(client, reader));
  if (mode_.load() == GatewayMode::Reject) {
    (void)co_await sendReply(client, kReplyConnectionRefused);
    co_return Error("connect rejected by mode");
  }
  Socket upstream(client.get_executor());
  dialing = &upstream;
  uint8_t code = 0;
  auto dialed = co_await dialTarget(upstream, target, code);
  // Cleared at once, because upstream is moved out or destroyed when this function returns and the
  // deadline callback must not touch it afterwards.
  dialing = nullptr;
  if (!dialed) {
    (void)co_await sendReply(client, code);
    co_return dialed.error();
  }
  // Sent only after the connect succeeded, since the client may start sending payload on seeing
  // it.
  auto sent = co_await sendReply(client, codec::kReplySucceeded);
  if (!sent) co_return sent.error();
  co_return std::move(upstream);
}

// Method selection and RFC 1929 sub-negotiation; yields the session.
asio::awaitable<Result<std::string>> Gateway::authenticate(Socket& client, BufferedReader& reader) {
  // Each pass parses the buffer from its start and, if the message is incomplete, fills and tries
  // again, so a greeting split over several packets is handled.
  for (;;) {
    ParseStep step = codec::parseGreeting(reader.data());
    if (step.kind == ParseStep::Kind::Fail) co_return *step.error;
    if (step.kind == ParseStep::Kind::Done) {
      const bool offered = socks5auth::offersMethod(reader.data().first(step.size), socks5auth::kMethodUserPass);
      reader.consume(step.size);
      const uint8_t choice = offered ? socks5auth::kMethodUserPass : socks5auth::kNoAcceptableMethod;
      const std::array<uint8_t, 2> answer{codec::kVersion, choice};
      auto sent = co_await writeAll(client, answer.data(), answer.size());
      if (!sent) co_return sent.error();
      if (!offered) co_return Error("client offers no username/password method");
      break;
    }
    auto more = co_await reader.fill(step.size);
    if (!more) co_return more.error();
  }
  for (;;) {
    socks5auth::UserPass up = socks5auth::parseUserPass(reader.data());
    if (up.step.kind == ParseStep::Kind::Fail) co_return *up.step.error;
    if (up.step.kind == ParseStep::Kind::Done) {
      reader.consume(up.step.size);
      std::string session;
      const bool ok = accepts(up.user, up.password, session);
      // The answer goes out on failure too, so the client learns of it before the error ends the
      // connection.
      const std::array<uint8_t, 2> status{socks5auth::kAuthVersion,
                                          ok ? socks5auth::kAuthOk : socks5auth::kAuthFailed};
      auto sent = co_await writeAll(client, status.data(), status.size());
      if (!sent) co_return sent.error();
      // The user name is no secret; the password never appears here.
      if (!ok) log::printf("[sim] gateway: refused user {}", up.user);
      if (!ok) co_return Error("authentication failed");
      co_return session;
    }
    auto more = co_await reader.fill(up.step.size);
    if (!more) co_return more.error();
  }
}

asio::awaitable<Result<std::string>> Gateway::readTarget(Socket& client, BufferedReader& reader) {
  for (;;) {
    codec::RequestParse rp = codec::parseRequest(reader.data());
    if (rp.step.kind == ParseStep::Kind::Done) {
      reader.consume(rp.step.size);
      co_return std::move(rp.target);
    }
    if (rp.step.kind == ParseStep::Kind::Fail) {
      if (rp.reply != codec::kNoReply) (void)co_await sendReply(client, rp.reply);
      co_return *rp.step.error;
    }
    auto more = co_await reader.fill(rp.step.size);
    if (!more) co_return more.error();
  }
}

bool Gateway::accepts(std::string_view user, std::string_view password, std::string& session) const {
  auto parts = socks5auth::splitGatewayUser(user);
  // Open mode skips the password and the held-session check; a name that does not split serves
  // whole as the session.
  if (auth_.open) {
    session = parts ? parts->session : std::string(user);
    return true;
  }
  if (!parts || parts->user != auth_.user || password != auth_.password) return false;
  // unixNow includes the admin clock's advance, so whether a session is still held follows the
  // simulated time, not the wall clock.
  if (!state_.holds(parts->session, unixNow())) return false;
  session = std::move(parts->session);
  return true;
}

}  // namespace ostrel::sim
