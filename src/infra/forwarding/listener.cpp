/*
 * Takes a local proxy connection from accept to relay. StartRuntime binds the port and starts one
 * serve loop per acceptor; serve registers a connection with trackConn and spawns handleConn on
 * the same executor, which reads a SOCKS5 or HTTP request, dials and hands both sockets to a
 * TunnelOwner. Each accept loop and each tracked connection holds one count in tasks_. Close
 * therefore refuses newcomers, closes the acceptors, cancels every connection's context and then
 * waits for tasks_ to reach zero.
 */
#include "infra/forwarding/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <future>

#include "common/log.h"
#include "common/strings.h"
#include "infra/forwarding/buffered_reader.h"
#include "infra/forwarding/context_watch.h"
#include "infra/forwarding/codec/http_proxy_request.h"
#include "infra/forwarding/io_error.h"
#include "infra/forwarding/socket_io.h"
#include "infra/forwarding/codec/socks5_codec.h"
#include "platform/socket_handle.h"
#include "platform/spare_descriptor.h"

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kDialTimeout = std::chrono::seconds(20);
constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n";
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
constexpr size_t kBodyChunk = 16 * 1024;

// Parses what the client has sent so far, reading more until `parse` is done
// with it, and takes the parsed bytes out of the buffer.
template <typename Parse>
asio::awaitable<Result<void>> readParsed(BufferedReader& reader, Parse& parse) {
  // step.size has two roles: on Done it is the number of bytes to take out of the buffer,
  // otherwise it is what fill is asked for. Bytes behind the parsed part stay in the reader for
  // the next stage.
  for (;;) {
    ParseStep step = parse(reader.data());
    if (step.kind == ParseStep::Kind::Fail) co_return *step.error;
    if (step.kind == ParseStep::Kind::Done) {
      reader.consume(step.size);
      co_return Result<void>{};
    }
    auto more = co_await reader.fill(step.size);
    if (!more) co_return more.error();
  }
}

}  // namespace

// One accepted client connection. Its sockets are touched only by handlers on
// its own context, which one thread runs.
struct RuntimeListener::Conn {
  // remote_endpoint fails when the client has already gone. peer then stays empty, and such
  // connections share one entry in handshaking_.
  explicit Conn(tcp::socket s) : client(std::move(s)) {
    boost::system::error_code ec;
    auto remote = client.remote_endpoint(ec);
    if (!ec) peer = remote.address().to_string();
  }
  tcp::socket client;
  // Lets the lifetime watch in handleConn close a socket that lives in a coroutine frame. It must
  // be null again before that socket is moved or destroyed.
  tcp::socket* upstream = nullptr;  // while a tunnel is open
  Context ctx = Context::withCancel(Context::background());  // cancelled by Close
  std::string peer;                 // the client's address
  bool handshakeSlot = false;       // guarded by the listener's connMu_
  std::optional<ContextWatch> handshakeDeadline;  // until the request is complete
};

RuntimeListener::RuntimeListener(IoPool& pool, const UpstreamSOCKS5Dialer& dialer, std::string session,
                                 ListenerLimits limits)
    : pool_(pool),
      dialer_(dialer),
      session_(std::move(session)),
      limits_(limits) {
  platform::reserveSpareDescriptor();
}

// Harmless after an explicit Close: the shutdown steps run once, and the wait finds no tasks left.
RuntimeListener::~RuntimeListener() { (void)Close(); }

// The steps are chained through ec: the first failure skips the rest and is the one reported. Only
// the first acceptor has to succeed; the others are duplicates of its handle.
Result<void> RuntimeListener::bind(const tcp::endpoint& ep) {
  boost::system::error_code ec;
  auto first = std::make_unique<tcp::acceptor>(pool_.at(0));
  first->open(ep.protocol(), ec);
  if (!ec) {
    platform::makeNotInheritable(first->native_handle());
    // Set before bind, because address-use options govern the bind itself.
    ec = platform::setExclusiveAddress(first->native_handle());
  }
  if (!ec) first->bind(ep, ec);
  if (!ec) first->listen(asio::socket_base::max_listen_connections, ec);
  // Read back from the socket, so a request for port 0 shows the port the system chose.
  if (!ec) endpoint_ = first->local_endpoint(ec);
  if (ec) {
    boost::system::error_code ignored;
    // Closing writes to its own error code, so ec still holds the failure for the message.
    first->close(ignored);
    return errorf("listen tcp {}: {}", joinHostPort(ep.address().to_string(), std::to_string(ep.port())),
                  ioError(ec).message());
  }
  acceptors_.push_back(std::move(first));
  for (size_t i = 1; i < pool_.size(); ++i) {
    const std::intptr_t copy = platform::duplicateListener(acceptors_.front()->native_handle());
    if (copy == -1) break;  // fewer accepting threads, still correct
    auto more = std::make_unique<tcp::acceptor>(pool_.at(i));
    more->assign(ep.protocol(), static_cast<tcp::acceptor::native_handle_type>(copy), ec);
    if (ec) {
      // A failed assign leaves the handle without an owner, so it is closed by hand.
      platform::closeSocketHandle(copy);
      break;
    }
    acceptors_.push_back(std::move(more));
  }
  return {};
}

void RuntimeListener::startServing() {
  // Counted before any loop is spawned, so that a Close right after this cannot find zero and
  // return while loops are still starting.
  tasks_.add(acceptors_.size());
  for (auto& a : acceptors_) asio::co_spawn(a->get_executor(), serve(*a), asio::detached);
}

asio::awaitable<void> RuntimeListener::serve(tcp::acceptor& acceptor) {
  auto backoff = std::chrono::milliseconds(0);
  for (;;) {
    // as_tuple delivers errors as values; a thrown one would leave the loop without reaching
    // tasks_.done().
    auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // is_open catches the case where Close shut the acceptor while this loop was not waiting in
      // accept, so the error is not operation_aborted.
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) break;
      const bool outOfDescriptors =
          ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
      if (outOfDescriptors && platform::shedPendingConnection(acceptor.native_handle())) continue;
      // Out of descriptors and the like: pause a little instead of spinning.
      backoff = backoff.count() == 0 ? std::chrono::milliseconds(5) : std::min(backoff * 2, std::chrono::milliseconds(1000));
      // The pause runs 5, 10, 20 and so on to 640 ms, then stays at 1000 until an accept succeeds.
      // Closing the acceptor does not cut it short, so Close may have to wait for it; the next
      // accept then fails and ends the loop.
      asio::steady_timer pause(acceptor.get_executor(), backoff);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    platform::makeNotInheritable(sock.native_handle());
    auto conn = std::make_shared<Conn>(std::move(sock));
    if (!trackConn(conn)) {
      // A refused connection was never counted in tasks_, so it must not go through untrackConn.
      closeQuietly(conn->client);
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), handleConn(std::move(conn)), asio::detached);
  }
  // Last use of the listener here: once the count drops, Close may return and the listener may be
  // destroyed.
  tasks_.done();
}

// closing_ is tested and conns_ filled under one lock, so a connection is either in the snapshot
// Close takes or refused here; none can slip between the two.
bool RuntimeListener::trackConn(const std::shared_ptr<Conn>& c) {
  std::lock_guard lock(connMu_);
  if (closing_) return false;
  // The lookup creates a zero entry for a new address. With the default limit of 256, the 257th
  // unfinished connection of an address is refused. With a limit of 0 the fresh entry is erased
  // again, so refused addresses do not pile up in the map.
  size_t& unfinished = handshaking_[c->peer];
  if (unfinished >= limits_.pendingPerClient) {
    if (unfinished == 0) handshaking_.erase(c->peer);
    return false;
  }
  ++unfinished;
  c->handshakeSlot = true;
  conns_.emplace(c.get(), c);
  // The calling accept loop still holds its own count, so tasks_ cannot reach zero before this one
  // is added.
  tasks_.add();
  ++served_;
  return true;
}

void RuntimeListener::handshakeDone(Conn& c) {
  // Outside the lock, since the deadline belongs to the connection's executor and not to connMu_.
  c.handshakeDeadline.reset();
  std::lock_guard lock(connMu_);
  releaseHandshakeSlot(c);
}

void RuntimeListener::releaseHandshakeSlot(Conn& c) {
  // A connection that finished its request comes here twice, from handshakeDone and from
  // untrackConn; the flag makes the second call do nothing.
  if (!c.handshakeSlot) return;
  c.handshakeSlot = false;
  auto it = handshaking_.find(c.peer);
  if (it != handshaking_.end() && --it->second == 0) handshaking_.erase(it);
}

void RuntimeListener::untrackConn(Conn* c) {
  {
    // The lock must be gone before tasks_.done(), because the mutex dies with the listener.
    // Callers still hold a reference, so the erase does not free *c.
    std::lock_guard lock(connMu_);
    releaseHandshakeSlot(*c);
    conns_.erase(c);
  }
  tasks_.done();  // last: Close may destroy us now
}

ListenerStats RuntimeListener::stats() const {
  ListenerStats s;
  {
    std::lock_guard lock(connMu_);
    s.openConnections = conns_.size();
    s.connectionsServed = served_;
  }
  // The byte counters are read outside the lock, so they need not match the connection counts to
  // the instant.
  s.bytesUp = counters_.up.load(std::memory_order_relaxed);
  s.bytesDown = counters_.down.load(std::memory_order_relaxed);
  return s;
}

// Blocks until handlers on the pool's threads have run, so it must be called from another thread
// and while the pool is still running. A concurrent second caller waits in call_once, then for the
// tasks, and gets success: only the first call reports the acceptor's error.
Result<void> RuntimeListener::Close() {
  bool first = false;
  std::call_once(closeOnce_, [&] {
    first = true;
    // Shared references keep each Conn alive while it is cancelled without connMu_, which handlers
    // need in order to untrack themselves.
    std::vector<std::shared_ptr<Conn>> snapshot;
    {
      std::lock_guard lock(connMu_);
      closing_ = true;
      snapshot.reserve(conns_.size());
      for (auto& [ptr, conn] : conns_) snapshot.push_back(conn);
    }
    // Each acceptor is closed on its own thread; the first one's error is
    // the result.
    for (size_t k = 0; k < acceptors_.size(); ++k) {
      std::promise<boost::system::error_code> closed;
      tcp::acceptor& a = *acceptors_[k];
      // Capturing locals by reference works because get() below blocks until the handler has set
      // the value.
      asio::post(a.get_executor(), [&a, &closed] {
        boost::system::error_code ec;
        a.close(ec);
        closed.set_value(ec);
      });
      auto ec = closed.get_future().get();
      if (k == 0 && ec) closeResult_ = ioError(ec);
    }
    // Ends each handler wherever it waits: handshake, dial or relay.
    for (auto& c : snapshot) c->ctx.cancel();
  });
  // Outside call_once, so every caller returns only when no task is left.
  tasks_.wait();
  return first ? closeResult_ : Result<void>{};
}

// Owns an open tunnel while it is relayed: both sockets, and the watch that
// closes them when the listener closes. Its end is the handler's end.
struct RuntimeListener::TunnelOwner final : RelayOwner {
  TunnelOwner(RuntimeListener* l, std::shared_ptr<Conn> c, tcp::socket up)
      : self(l), conn(std::move(c)), upstream(std::move(up)) {
    // A watch of its own, because the one in handleConn ends with that coroutine's frame.
    watch.emplace(upstream.get_executor(), conn->ctx, [this] {
      closeQuietly(conn->client);
      closeQuietly(upstream);
    });
  }
  ~TunnelOwner() override {
    // Goes first, since its callback uses this and both sockets.
    watch.reset();
    closeQuietly(upstream);
    closeQuietly(conn->client);
    self->untrackConn(conn.get());  // last: Close may destroy the listener now
  }
  RuntimeListener* self;
  std::shared_ptr<Conn> conn;
  tcp::socket upstream;
  std::optional<ContextWatch> watch;
};

// Every co_return before the hand-over cleans up through Done. From then on TunnelOwner has that
// duty, so the connection is untracked exactly once.
asio::awaitable<void> RuntimeListener::handleConn(std::shared_ptr<Conn> c) {
  struct Done {
    RuntimeListener* self;
    Conn* c;
    bool handedOver = false;
    ~Done() {
      if (handedOver) return;
      c->handshakeDeadline.reset();  // here, on its executor: Close may hold the last reference
      closeQuietly(c->client);
      self->untrackConn(c);
    }
  } done{this, c.get()};
  const auto ex = co_await asio::this_coro::executor;
  // Closing the sockets makes the pending read or write fail, and the coroutine then leaves by its
  // ordinary error paths. The upstream is closed too while c->upstream is set.
  ContextWatch lifetime(ex, c->ctx, [conn = c.get()] {
    closeQuietly(conn->client);
    if (conn->upstream) closeQuietly(*conn->upstream);
  });
  c->handshakeDeadline.emplace(ex, Context::withTimeout(Context::background(), limits_.handshake),
                               [conn = c.get()] { closeQuietly(conn->client); });

  BufferedReader reader(c->client, kMaxRequestHead);
  // One byte is enough to choose the protocol. It is only looked at, not consumed, so the chosen
  // parser sees it again.
  auto first = co_await reader.fill(1);
  if (!first) co_return;  // gone before saying anything

  Result<Upstream> upstream = Upstream{};
  const bool socks = reader.data()[0] == socks5::kVersion;
  if (socks) {
    upstream = co_await handleSOCKS5(*c, reader);
  } else {
    upstream = co_await handleHTTPProxy(*c, reader);
  }
  if (!upstream) {
    // A client closed for taking too long is not worth a line each: there may be thousands.
    if (c->handshakeDeadline && c->handshakeDeadline->fired()) co_return;
    if (socks) {
      log::printf("[forwarding] socks5 relay failed: {}", upstream.error());
    } else {
      log::printf("[forwarding] http relay failed: {}", upstream.error());
    }
    co_return;
  }
  // An empty result means a plain HTTP request that has already been answered in full.
  if (!*upstream) co_return;

  // Bytes the client sent behind its handshake go first; a failure here ends
  // the tunnel silently like any relay error.
  tcp::socket& up = **upstream;
  // The relay reads from the sockets alone, so bytes left in the reader would be lost. An example
  // is a client that sends its TLS hello together with the CONNECT head.
  if (reader.size() > 0) {
    c->upstream = &up;
    auto put = co_await writeAll(up, reader.data().data(), reader.size());
    c->upstream = nullptr;
    if (!put) co_return;
  }
  reader.release();
  // The relay runs on without this coroutine, whose frame would cost an idle
  // tunnel more than the tunnel itself.
  auto owner = std::make_unique<TunnelOwner>(this, std::move(c), std::move(up));
  done.handedOver = true;
  // Taken before owner is moved into the call. The object itself stays where it is, so the socket
  // references remain valid.
  auto& ref = *owner;
  detachRelay(ref.conn->client, ref.upstream, &counters_, std::move(owner), limits_.relay);
}

asio::awaitable<Result<tcp::socket>> RuntimeListener::dial(Conn& c, const std::string& target) {
  // Derived from the connection's context, so a dial ends after 20 seconds or when Close cancels
  // the connection, whichever comes first.
  const Context dialCtx = Context::withTimeout(c.ctx, kDialTimeout);
  auto upstream = co_await dialer_.Dial(dialCtx, session_, target);
  dialCtx.cancel();
  co_return upstream;
}

asio::awaitable<Result<RuntimeListener::Upstream>> RuntimeListener::handleSOCKS5(Conn& c, BufferedReader& reader) {
  auto parseGreeting = socks5::parseGreeting;
  auto greeted = co_await readParsed(reader, parseGreeting);
  if (!greeted) co_return greeted.error();
  auto sent = co_await writeAll(c.client, socks5::kNoAuthSelected.data(), socks5::kNoAuthSelected.size());
  if (!sent) co_return sent.error();

  std::string target;
  // Not readParsed: a failure here may need a reply to the client, which takes the reply code and
  // inAddress from the last parse.
  for (;;) {
    socks5::RequestParse rp = socks5::parseRequest(reader.data());
    if (rp.step.kind == ParseStep::Kind::Done) {
      reader.consume(rp.step.size);
      target = std::move(rp.target);
      // Before the dial, so a slow target counts neither against the client's handshake time nor
      // against its address's pending limit.
      handshakeDone(c);
      break;
    }
    if (rp.step.kind == ParseStep::Kind::Fail) {
      if (rp.reply != socks5::kNoReply) {
        const auto negative = socks5::reply(rp.reply);
        (void)co_await writeAll(c.client, negative.data(), negative.size());
      }
      co_return *rp.step.error;
    }
    auto more = co_await reader.fill(rp.step.size);
    if (!more) {
      // The input ended inside the address, so the client gets a reply before the read error is
      // returned. Whether that write succeeds does not matter.
      if (rp.inAddress) {
        const auto negative = socks5::reply(socks5::kReplyAddressTypeNotSupported);
        (void)co_await writeAll(c.client, negative.data(), negative.size());
      }
      co_return more.error();
    }
  }

  log::printf("[forwarding] inbound socks5 target={} session={}", target, session_);
  auto upstream = co_await dial(c, target);
  if (!upstream) {
    const auto negative = socks5::reply(socks5::kReplyGeneralFailure);
    (void)co_await writeAll(c.client, negative.data(), negative.size());
    co_return upstream.error();
  }
  // Sent only once the upstream is connected, since the client may start sending as soon as it
  // reads this.
  const auto success = socks5::reply(socks5::kReplySucceeded);
  sent = co_await writeAll(c.client, success.data(), success.size());
  if (!sent) {
    closeQuietly(*upstream);
    co_return sent.error();
  }
  co_return Upstream(std::move(*upstream));
}

// CONNECT returns the socket for a tunnel. Any other method is served completely in here and
// returns an empty Upstream.
asio::awaitable<Result<RuntimeListener::Upstream>> RuntimeListener::handleHTTPProxy(Conn& c, BufferedReader& reader) {
  HttpRequestReader req;
  auto feedHead = [&req](std::span<const uint8_t> in) { return req.feedHead(in); };
  auto head = co_await readParsed(reader, feedHead);
  if (!head) co_return head.error();
  handshakeDone(c);
  const std::string target = req.target();
  log::printf("[forwarding] inbound http method={} target={} session={}", req.method(), target, session_);

  auto upstream = co_await dial(c, target);
  if (!upstream) {
    (void)co_await writeAll(c.client, kBadGateway.data(), kBadGateway.size());
    co_return upstream.error();
  }
  if (req.isConnect()) {
    auto sent = co_await writeAll(c.client, kEstablished.data(), kEstablished.size());
    if (!sent) {
      closeQuietly(*upstream);
      co_return sent.error();
    }
    co_return Upstream(std::move(*upstream));
  }
  c.upstream = &*upstream;
  // A cancel that came before c.upstream was set closed only the client, so it is checked again.
  // Nothing suspends between the two lines, so no cancel handler can run in between.
  if (c.ctx.cancelled()) closeQuietly(*upstream);
  auto forwarded = co_await forwardRequest(c, reader, req, *upstream);
  // Cleared while the socket still exists, because the lifetime watch stays armed after this frame
  // is gone.
  c.upstream = nullptr;
  closeQuietly(*upstream);
  if (!forwarded) co_return forwarded.error();
  co_return Upstream{};
}

// Plain forwarding of one request: head, body, then the whole answer. Further
// bytes from the client are not read: one request per connection.
asio::awaitable<Result<void>> RuntimeListener::forwardRequest(Conn& c, BufferedReader& reader, HttpRequestReader& req,
                                                              tcp::socket& upstream) {
  // Everything written upstream counts as the client's traffic.
  auto countUp = [this](size_t n) { counters_.up.fetch_add(n, std::memory_order_relaxed); };
  std::string out = req.forwardHead();
  auto sent = co_await writeAll(upstream, out.data(), out.size());
  if (!sent) co_return sent.error();
  countUp(out.size());
  if (req.hasBody()) {
    std::vector<uint8_t> chunk(kBodyChunk);
    // Each round decodes at most one buffer of body and sends it on. A chunked body is framed
    // anew, so chunk borders change: a 40000-byte chunk leaves as at least three, as the buffer
    // holds 16384. The framing bytes are counted as well.
    while (!req.bodyDone()) {
      auto st = req.feedBody(reader.data(), chunk);
      reader.consume(st.used);
      if (st.error) co_return *st.error;
      if (st.produced > 0) {
        out.clear();
        std::span<const uint8_t> piece(chunk.data(), st.produced);
        if (req.chunked()) {
          appendChunk(out, piece);
        } else {
          out.assign(reinterpret_cast<const char*>(piece.data()), piece.size());
        }
        sent = co_await writeAll(upstream, out.data(), out.size());
        if (!sent) co_return sent.error();
        countUp(out.size());
      }
      if (st.needMore && !req.bodyDone()) {
        // One byte more than is buffered; asking for less could be met without reading anything.
        auto more = co_await reader.fill(reader.size() + 1);
        if (!more) co_return more.error();
      }
    }
    if (req.chunked()) {
      sent = co_await writeAll(upstream, kLastChunk.data(), kLastChunk.size());
      if (!sent) co_return sent.error();
      countUp(kLastChunk.size());
    }
  }
  reader.release();
  // Ends when the upstream ends its stream or fails. It returns no result, so a broken answer is
  // not reported as an error.
  co_await copyStream(upstream, c.client, &counters_);
  co_return Result<void>{};
}

Result<std::unique_ptr<RuntimeListener>> ListenerFactory::StartRuntime(std::string_view bindIP, uint16_t port,
                                                                       std::string_view session) {
  boost::system::error_code ec;
  std::string ipText(bindIP);
  // make_address takes no brackets: "[::1]" becomes "::1".
  if (ipText.size() >= 2 && ipText.front() == '[' && ipText.back() == ']') ipText = ipText.substr(1, ipText.size() - 2);
  auto ip = asio::ip::make_address(ipText, ec);
  if (ec) return errorf("listen tcp {}: invalid IP address", joinHostPort(ipText, std::to_string(port)));
  auto l = std::make_unique<RuntimeListener>(pool_, dialer_, std::string(session), limits_);
  // On failure l is destroyed here; its Close finds no tasks and returns at once.
  if (auto st = l->bind(tcp::endpoint(ip, port)); !st) return st.error();
  l->startServing();
  return l;
}

Result<std::unique_ptr<domain::forwarding::Listener>> ListenerFactory::Start(std::string_view bindIP, uint16_t port,
                                                                             std::string_view session) {
  OSTREL_TRY(auto l, StartRuntime(bindIP, port, session));
  return std::unique_ptr<domain::forwarding::Listener>(std::move(l));
}

}  // namespace ostrel::infra::forwarding
