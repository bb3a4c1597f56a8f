#include "shell/serve/browser_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <array>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/strings.h"
#include "shell/assets/assets.h"
#include "shell/serve/event_hub.h"
#include "shell/serve/request_checks.h"
#include "shell/serve/serve_options.h"
#include "common/call_pool.h"

namespace ostrel::shell::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kBodyLimit = 1 << 20;
constexpr size_t kSessionBodyLimit = 1 << 10;
constexpr uint32_t kHeaderLimit = 16 << 10;
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kDrainGrace = std::chrono::seconds(2);
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kJson = "application/json";

struct Reply {
  http::status status = http::status::ok;
  std::string contentType;
  std::string text;
  const shell::assets::Asset* asset = nullptr;  // when set, the body is the embedded file
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply textReply(http::status status, std::string text) {
  return Reply{status, std::string(kPlainText), std::move(text), nullptr, {}};
}

Reply notAllowed(std::string_view allow) {
  Reply r = textReply(http::status::method_not_allowed, "method not allowed");
  r.headers.emplace_back("Allow", allow);
  return r;
}

Reply fileReply(const shell::assets::Asset& a) {
  Reply r{http::status::ok, std::string(a.contentType), {}, &a, {}};
  // The page's entry must be fetched again after an update; the hashed
  // scripts it names may be cached.
  if (a.path == "index.html") r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

// What a read error is answered with before the connection closes; nothing
// when the peer left or went silent.
std::optional<Reply> readFailureReply(const beast::error_code& ec) {
  if (ec == http::error::body_limit) return textReply(http::status::payload_too_large, "request body too large");
  if (ec == http::error::header_limit) {
    return textReply(http::status::request_header_fields_too_large, "request header too large");
  }
  if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message) {
    return textReply(http::status::bad_request, "bad request");
  }
  return std::nullopt;
}

// The token for a launch code ({"code":"..."}), once per code.
Reply sessionReply(LaunchCodes* codes, std::string_view body, const std::string& token) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("code") || !j["code"].is_string()) {
    return textReply(http::status::bad_request, "bad request");
  }
  if (codes == nullptr || !codes->redeem(j["code"].get<std::string>())) {
    return textReply(http::status::unauthorized, "launch code not valid");
  }
  return Reply{http::status::ok, std::string(kJson), nlohmann::json{{"token", token}}.dump(), nullptr, {}};
}

std::string chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

// A method call handed to the pool. It completes the awaiting coroutine, on
// that coroutine's executor, exactly once: with the call's reply, or with
// "server busy" when it is destroyed without having run (the pool was full,
// or dropped it at stop), so that no connection is left waiting for it.
template <class Handler>
class PooledCall {
 public:
  PooledCall(Handler handler, std::function<Reply()> fn) : handler_(std::move(handler)), fn_(std::move(fn)) {}
  ~PooledCall() {
    if (!done_) complete(textReply(http::status::service_unavailable, "server busy"));
  }
  PooledCall(const PooledCall&) = delete;
  PooledCall& operator=(const PooledCall&) = delete;

  void run() { complete(fn_()); }

 private:
  void complete(Reply r) {
    done_ = true;
    auto ex = asio::get_associated_executor(handler_);
    asio::post(ex, [h = std::move(handler_), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
  }

  Handler handler_;
  std::function<Reply()> fn_;
  bool done_ = false;
};

template <class Token>
auto runOnPool(CallPool& pool, std::function<Reply()> fn, Token&& token) {
  return asio::async_initiate<Token, void(Reply)>(
      [](auto handler, CallPool* p, std::function<Reply()> f) {
        auto call = std::make_shared<PooledCall<decltype(handler)>>(std::move(handler), std::move(f));
        // When refused, the last reference goes with `call` and answers it.
        (void)p->submit([call] { call->run(); });
      },
      token, &pool, std::move(fn));
}

}  // namespace

struct BrowserServer::Impl {
  Impl(backend::Dispatcher& d, backend::EventBus& b, Options o, std::function<void()> q)
      : dispatcher(d), bus(b), opts(std::move(o)), onQuit(std::move(q)) {}

  // One accepted connection; registered so that stop() can close it, and
  // counted until it shows the token.
  struct Conn {
    Conn(Impl& owner, tcp::socket s) : impl(owner), stream(std::move(s)) {
      impl.conns.insert(this);
      ++impl.withoutToken;
    }
    ~Conn() {
      impl.conns.erase(this);
      if (!tokenShown) --impl.withoutToken;
    }
    void showToken() {
      if (tokenShown) return;
      tokenShown = true;
      --impl.withoutToken;
    }
    Impl& impl;
    beast::tcp_stream stream;
    bool peerGone = false;
    bool tokenShown = false;
  };

  struct Route {
    enum class Kind { Reply, Call, Quit, Events, Session } kind = Kind::Reply;
    Reply reply;
    std::string method;
    bool tokenShown = false;
  };

  Route route(const http::request<http::string_body>& req) const;
  Reply callReply(const std::string& method, const std::string& arg) const;
  void closeAll();

  asio::awaitable<void> acceptLoop();
  asio::awaitable<void> serveConnection(std::shared_ptr<Conn> conn);
  asio::awaitable<bool> writeReply(Conn& c, const Reply& r, bool headOnly, bool keepAlive, unsigned version);
  asio::awaitable<bool> writeRaw(Conn& c, std::string text);
  asio::awaitable<void> streamEvents(std::shared_ptr<Conn> conn, bool chunked);
  asio::awaitable<void> pumpEvents(Conn& conn, EventClient& client, bool chunked);
  asio::awaitable<void> watchPeer(std::shared_ptr<Conn> conn, std::shared_ptr<EventClient> client);

  backend::Dispatcher& dispatcher;
  backend::EventBus& bus;
  const Options opts;
  const std::function<void()> onQuit;

  Context startup = Context::withCancel(Context::background());
  std::atomic<uint16_t> port{0};
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> quitSent{false};
  int subscription = 0;

  // I/O thread only. Declared before the context: handlers destroyed with it
  // still unregister their connections.
  std::unordered_set<Conn*> conns;
  size_t withoutToken = 0;  // of `conns`, those that have not shown the token
  bool refusing = false;    // beyond the cap, logged once until it ends
  bool stopping = false;

  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::shared_ptr<EventHub> hub;
  tcp::acceptor acceptor{io};
  std::thread ioThread;
  std::future<void> ioDone;

  // Last, so that it is shut down first: the calls it drops answer through
  // the I/O context.
  CallPool calls{opts.callThreads, opts.waitingCalls};
};

BrowserServer::Impl::Route BrowserServer::Impl::route(const http::request<http::string_body>& req) const {
  const auto answer = [](Reply r) { return Route{Route::Kind::Reply, std::move(r), {}}; };
  const std::string_view target = req.target();
  if (target.empty() || target.front() != '/') return answer(textReply(http::status::bad_request, "bad request"));
  const std::string_view path = target.substr(0, target.find_first_of("?#"));

  // A repeated Host or Origin could be read differently by whatever reads it
  // after the check below.
  if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
    return answer(textReply(http::status::bad_request, "bad request"));
  }
  // A page from another site, or one reaching us through a rebinding DNS
  // name, never gets past this point; not even for files.
  const uint16_t p = port.load();
  const auto origin = req.find(http::field::origin);
  if (!hostAllowed(req[http::field::host], p) || (origin != req.end() && !originAllowed(origin->value(), p))) {
    return answer(textReply(http::status::forbidden, "forbidden"));
  }

  if (path != "/api" && !hasPrefix(path, "/api/")) {
    if (req.method() != http::verb::get && req.method() != http::verb::head) return answer(notAllowed("GET, HEAD"));
    const shell::assets::Asset* a = shell::assets::resolve(path);
    if (a == nullptr) return answer(textReply(http::status::not_found, "not found"));
    return answer(fileReply(*a));
  }

  const std::string_view name = path.size() > 5 ? path.substr(5) : std::string_view();
  // The one call without the token: it trades a launch code for it.
  if (name == "session" && opts.launchCodes) {
    if (req.method() != http::verb::post) return answer(notAllowed("POST"));
    return Route{Route::Kind::Session, {}, {}};
  }
  const bool authorised = bearerMatches(req[http::field::authorization], opts.token) ||
                          (name == "events" && queryTokenMatches(target, opts.token));
  if (!authorised) {
    Reply r = textReply(http::status::unauthorized, "unauthorized");
    r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return answer(std::move(r));
  }
  const auto shown = [](Route r) {
    r.tokenShown = true;
    return r;
  };
  if (name == "events") {
    if (req.method() != http::verb::get) return shown(answer(notAllowed("GET")));
    return shown(Route{Route::Kind::Events, {}, {}});
  }
  if (req.method() != http::verb::post) return shown(answer(notAllowed("POST")));
  if (name == "runtime/quit") return shown(Route{Route::Kind::Quit, {}, {}});
  return shown(Route{Route::Kind::Call, {}, std::string(name)});
}

Reply BrowserServer::Impl::callReply(const std::string& method, const std::string& arg) const {
  std::optional<Result<std::string>> r;
  try {
    r.emplace(dispatcher.Call(method, arg));
  } catch (const std::exception& e) {
    log::printf("browser mode: {} failed: {}", method, e.what());
    return textReply(http::status::internal_server_error, "internal error");
  }
  if (*r) {
    Reply ok{http::status::ok, std::string(kJson), std::move(**r), nullptr, {}};
    return ok;
  }
  const std::string& text = r->error().message();
  return textReply(static_cast<http::status>(failureStatus(r->error())), text);
}

void BrowserServer::Impl::closeAll() {
  stopping = true;
  boost::system::error_code ec;
  acceptor.close(ec);
  for (Conn* c : conns) {
    c->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    c->stream.close();
  }
}

asio::awaitable<void> BrowserServer::Impl::acceptLoop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (stopping || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors, most likely: breathe instead of spinning.
      asio::steady_timer pause(io, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    // Anyone on this machine can connect; only the token holder may keep
    // more than a bounded number of connections.
    if (withoutToken >= opts.maxConnectionsWithoutToken) {
      if (!refusing) {
        log::printf("browser mode: {} connections without the token; closing new ones", withoutToken);
        refusing = true;
      }
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    refusing = false;
    // Counted from now on, not from when the coroutine first runs.
    auto conn = std::make_shared<Conn>(*this, std::move(socket));
    asio::co_spawn(io, serveConnection(std::move(conn)), asio::detached);
  }
}

asio::awaitable<bool> BrowserServer::Impl::writeReply(Conn& c, const Reply& r, bool headOnly, bool keepAlive,
                                                      unsigned version) {
  const std::string_view body = r.asset != nullptr ? r.asset->body : std::string_view(r.text);
  http::response<http::span_body<const char>> res{r.status, version};
  res.set(http::field::content_type, r.contentType);
  res.set("X-Content-Type-Options", "nosniff");
  for (const auto& [k, v] : r.headers) res.set(k, v);
  if (r.asset == nullptr) res.set(http::field::cache_control, "no-store");
  res.content_length(body.size());
  if (!headOnly) res.body() = std::span<const char>(body.data(), body.size());
  res.keep_alive(keepAlive);
  c.stream.expires_after(kWriteTimeout);
  auto [ec, n] = co_await http::async_write(c.stream, res, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<bool> BrowserServer::Impl::writeRaw(Conn& c, std::string text) {
  c.stream.expires_after(kWriteTimeout);
  auto [ec, n] = co_await asio::async_write(c.stream, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<void> BrowserServer::Impl::serveConnection(std::shared_ptr<Conn> conn) {
  beast::flat_buffer buf;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    // The whole head, however it trickles in, within the limit.
    conn->stream.expires_after(conn->tokenShown ? kIdleTimeout : opts.headTimeout);
    auto [hec, hn] = co_await http::async_read_header(conn->stream, buf, parser, asio::as_tuple(asio::use_awaitable));
    if (hec) {
      if (auto r = readFailureReply(hec)) co_await writeReply(*conn, *r, false, false, 11);
      break;
    }
    const bool headOnly = parser.get().method() == http::verb::head;
    const unsigned version = parser.get().version();
    Route rt = route(parser.get());
    if (rt.tokenShown) conn->showToken();

    if (rt.kind == Route::Kind::Reply) {
      // A refused request's body is never read, so the connection cannot be
      // reused after it.
      const bool keep = parser.get().keep_alive() && parser.is_done();
      const bool written = co_await writeReply(*conn, rt.reply, headOnly, keep, version);
      if (!written || !keep) break;
      continue;
    }

    // Whoever asks for a session has not shown the token: a code's worth of
    // body, no more.
    if (rt.kind == Route::Kind::Session) {
      if (parser.content_length().value_or(0) > kSessionBodyLimit) {
        const Reply tooLarge = textReply(http::status::payload_too_large, "request body too large");
        co_await writeReply(*conn, tooLarge, false, false, version);
        break;
      }
      parser.body_limit(kSessionBodyLimit);
    }
    if (!parser.is_done()) {
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
        const bool cont = co_await writeRaw(*conn, std::move(interim));
        if (!cont) break;
      }
      conn->stream.expires_after(kIdleTimeout);
      auto [ec, n] = co_await http::async_read(conn->stream, buf, parser, asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (auto r = readFailureReply(ec)) co_await writeReply(*conn, *r, false, false, version);
        break;
      }
    }
    http::request<http::string_body> req = parser.release();
    const bool keep = req.keep_alive();

    if (rt.kind == Route::Kind::Events) {
      co_await streamEvents(conn, version >= 11);
      co_return;
    }
    if (rt.kind == Route::Kind::Session) {
      const Reply r = sessionReply(opts.launchCodes.get(), req.body(), opts.token);
      const bool written = co_await writeReply(*conn, r, false, keep, version);
      if (!written || !keep) break;
      continue;
    }
    if (rt.kind == Route::Kind::Quit) {
      // NOTE: named, not a temporary: GCC 12 destroys temporaries of an
      // awaited call's arguments wrongly.
      const Reply null{http::status::ok, std::string(kJson), "null", nullptr, {}};
      const bool written = co_await writeReply(*conn, null, false, false, version);
      (void)written;
      if (!quitSent.exchange(true) && onQuit) onQuit();
      break;
    }

    Reply reply;
    if (!dispatcher.HasMethod(rt.method)) {
      // The dispatcher's own text for a name it does not know.
      reply = callReply(rt.method, "");
      reply.status = http::status::not_found;
    } else {
      // NOTE: built outside the awaited expression (GCC 12 miscompiles
      // capturing lambdas there).
      std::function<Reply()> job = [this, method = std::move(rt.method), arg = std::move(req.body())] {
        return callReply(method, arg);
      };
      reply = co_await runOnPool(calls, std::move(job), asio::use_awaitable);
    }
    const bool written = co_await writeReply(*conn, reply, false, keep, version);
    if (!written || !keep) break;
  }
  boost::system::error_code ec;
  conn->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  conn->stream.close();
}

asio::awaitable<void> BrowserServer::Impl::streamEvents(std::shared_ptr<Conn> conn, bool chunked) {
  // Joined before the answer goes out: a page that has the headers misses no
  // event emitted after that.
  auto client = hub->join();
  client->socket = &conn->stream.socket();
  std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/event-stream\r\n"
      "Cache-Control: no-cache\r\n"
      "X-Content-Type-Options: nosniff\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
  const bool written = co_await writeRaw(*conn, std::move(head));
  if (written) {
    asio::co_spawn(io, watchPeer(conn, client), asio::detached);
    co_await pumpEvents(*conn, *client, chunked);
  }
  client->socket = nullptr;
  hub->leave(client);
  boost::system::error_code ec;
  conn->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  conn->stream.close();
}

asio::awaitable<void> BrowserServer::Impl::pumpEvents(Conn& conn, EventClient& client, bool chunked) {
  asio::steady_timer timer(io);
  auto nextPing = Clock::now() + opts.pingInterval;
  for (;;) {
    EventHub::Batch batch = hub->take(client);
    if (batch.end || conn.peerGone) break;
    if (batch.text.empty() && Clock::now() >= nextPing) batch.text = ": ping\n\n";
    if (!batch.text.empty()) {
      std::string out = chunked ? chunk(batch.text) : std::move(batch.text);
      const bool written = co_await writeRaw(conn, std::move(out));
      if (!written) break;
      nextPing = Clock::now() + opts.pingInterval;
      continue;
    }
    timer.expires_at(nextPing);
    client.waiter = &timer;
    // Woken early (cancelled) by a new event or by the end of the stream.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    client.waiter = nullptr;
  }
  client.waiter = nullptr;
}

asio::awaitable<void> BrowserServer::Impl::watchPeer(std::shared_ptr<Conn> conn, std::shared_ptr<EventClient> client) {
  // The page sends nothing on this connection; a read ends only when it
  // leaves (or the stream is closed from our side).
  std::array<char, 512> scratch{};
  for (;;) {
    auto [ec, n] = co_await conn->stream.socket().async_read_some(asio::buffer(scratch),
                                                                  asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
  conn->peerGone = true;
  if (client->waiter != nullptr) client->waiter->cancel();
}

BrowserServer::BrowserServer(backend::Dispatcher& dispatcher, backend::EventBus& bus, Options opts,
                             std::function<void()> onQuit)
    : impl_(std::make_unique<Impl>(dispatcher, bus, std::move(opts), std::move(onQuit))) {}

BrowserServer::~BrowserServer() { stop(); }

Result<uint16_t> BrowserServer::start() {
  Impl& s = *impl_;
  if (s.started.load()) return Error("browser server already started");
  if (s.opts.token.size() < kMinTokenLength) return errorf("token shorter than {} characters", kMinTokenLength);

  const tcp::endpoint ep(asio::ip::address_v4::loopback(), s.opts.port);
  boost::system::error_code ec;
  s.acceptor.open(ep.protocol(), ec);
  if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(ep, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    s.acceptor.close(ignored);
    return errorf("listen tcp 127.0.0.1:{}: {}", s.opts.port, ec.message());
  }
  s.port = s.acceptor.local_endpoint().port();

  s.hub = std::make_shared<EventHub>(s.io.get_executor(), s.opts.maxQueuedEventBytes);
  s.subscription = s.bus.subscribe(
      [hub = s.hub](const std::string& name, const std::string& payload) { hub->publish(name, payload); });
  s.dispatcher.setStartupContext(s.startup);

  s.work.emplace(s.io.get_executor());
  asio::co_spawn(s.io, s.acceptLoop(), asio::detached);
  std::promise<void> done;
  s.ioDone = done.get_future();
  s.ioThread = std::thread([&s, done = std::move(done)]() mutable {
    s.io.run();
    done.set_value();
  });
  s.started = true;
  return s.port.load();
}

void BrowserServer::stop() {
  Impl& s = *impl_;
  if (!s.started.load() || s.stopped.exchange(true)) return;
  s.bus.unsubscribe(s.subscription);
  s.hub->close();
  asio::post(s.io, [&s] { s.closeAll(); });
  // Calls still waiting for a thread are dropped before the running ones are
  // cancelled, so that none of them starts during the stop; their answers
  // come after the close above, so their connections just end.
  s.calls.close();
  s.startup.cancel();
  s.calls.shutdown();
  s.work.reset();
  if (s.ioDone.wait_for(kDrainGrace) != std::future_status::ready) s.io.stop();
  s.ioThread.join();
}

uint16_t BrowserServer::port() const { return impl_->port.load(); }

size_t BrowserServer::eventClients() const { return impl_->hub ? impl_->hub->size() : 0; }

}  // namespace ostrel::shell::serve
