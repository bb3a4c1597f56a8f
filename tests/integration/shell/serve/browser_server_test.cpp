// The browser-mode server over real loopback HTTP: files, the checks every
// request passes, bound methods, events, quit and stop.
#include <gtest/gtest.h>

#include <future>

#include "server_fixture.h"
#include "shell/assets/assets.h"

namespace ostrel::shell::serve {
namespace {

using testing::HttpAnswer;
using testing::HttpClient;
using testing::request;

using BrowserServerFiles = ServerTest;

// Paths such as /ip-pool name no embedded file and expect the index page, while a missing script
// under /assets expects 404. The expected bodies and types come from the asset table itself, so
// the test holds whatever the built page contains.
TEST_F(BrowserServerFiles, ServesTheEmbeddedFilesWithoutToken) {
  const shell::assets::Asset* index = shell::assets::find("index.html");
  ASSERT_NE(index, nullptr);
  for (const std::string target : {"/", "/ip-pool", "/settings/network?tab=1", "/index.html"}) {
    HttpAnswer a = exchange(request("GET", target, host));
    EXPECT_EQ(a.status, 200u) << target;
    EXPECT_EQ(a.body, index->body) << target;
    EXPECT_EQ(a.header("content-type"), index->contentType) << target;
    EXPECT_EQ(a.header("cache-control"), "no-cache") << target;
    EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << target;
  }

  // The last .js entry of the table is taken, so no script name is fixed here. The loop variable
  // has to be a reference: a pointer to a copy would dangle after its round.
  const shell::assets::Asset* script = nullptr;
  for (const auto& a : shell::assets::all()) {
    if (a.path.ends_with(".js")) script = &a;
  }
  ASSERT_NE(script, nullptr);
  HttpAnswer js = exchange(request("GET", "/" + std::string(script->path), host));
  EXPECT_EQ(js.status, 200u);
  EXPECT_EQ(js.body, script->body);
  EXPECT_EQ(js.header("content-type"), script->contentType);
  // Unlike the index page, a script is expected without cache-control; header() gives "" for a
  // header that did not come.
  EXPECT_EQ(js.header("cache-control"), "");
  EXPECT_EQ(js.header("x-content-type-options"), "nosniff");

  // The true tells the parser that this answer ends after its header. Without it the parser would
  // go on waiting for the bytes that content-length announces.
  HttpAnswer head = exchange(request("HEAD", "/", host), true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-length"), std::to_string(index->body.size()));
  EXPECT_EQ(head.body, "");

  struct Case {
    std::string method, target;
    unsigned status;
    std::string body, allow;
  };
  // An empty allow field expects no Allow header. The path with the dots goes out exactly as
  // written, since the client sends raw text and normalises nothing.
  for (const auto& c : {
           Case{"GET", "/assets/missing-1a2b3c.js", 404, "not found", ""},
           Case{"GET", "/../../etc/passwd", 404, "not found", ""},
           Case{"POST", "/", 405, "method not allowed", "GET, HEAD"},
           Case{"DELETE", "/ip-pool", 405, "method not allowed", "GET, HEAD"},
       }) {
    HttpAnswer a = exchange(request(c.method, c.target, host));
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(a.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.header("allow"), c.allow);
  }
}

using BrowserServerChecks = ServerTest;

TEST_F(BrowserServerChecks, TokenHostAndOrigin) {
  const std::string p = std::to_string(port);
  // The right port under a foreign name, which is what a browser sends in Host when DNS rebinding
  // has pointed that name at loopback. Only the name differs from a good request.
  const std::string rebinding = "evil.example:" + p;
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    std::string name, raw;
    unsigned status;
    std::string body;
  };
  // The cut and the lengthened token would show a comparison that stops at a common prefix, in
  // either direction. The 403 rows for calls carry the valid token, so it does not make up for a
  // foreign host or origin. The file rows show that files skip the token check but not the other
  // two. The row without a host uses HTTP/1.0, where leaving the header out is allowed.
  for (const auto& c : std::vector<Case>{
           {"no token", request("POST", "/api/ListForwards", host, json), 401, "unauthorized"},
           {"wrong token", request("POST", "/api/ListForwards", host, bearer("wrong-token-0123456789abcdef")), 401,
            "unauthorized"},
           {"token cut short", request("POST", "/api/ListForwards", host, bearer(kToken.substr(0, kToken.size() - 1))),
            401, "unauthorized"},
           {"token with more", request("POST", "/api/ListForwards", host, bearer(kToken + "x")), 401, "unauthorized"},
           {"basic scheme", request("POST", "/api/ListForwards", host, "Authorization: Basic " + kToken + "\r\n"), 401,
            "unauthorized"},
           {"token in the query", request("POST", "/api/ListForwards?token=" + kToken, host), 401, "unauthorized"},
           {"events without token", request("GET", "/api/events", host), 401, "unauthorized"},
           {"events with a wrong token in the query", request("GET", "/api/events?token=wrong", host), 401,
            "unauthorized"},
           {"quit without token", request("POST", "/api/runtime/quit", host), 401, "unauthorized"},
           {"rebinding host", request("POST", "/api/ListForwards", rebinding, bearer()), 403, "forbidden"},
           {"rebinding host, file", request("GET", "/", rebinding), 403, "forbidden"},
           {"other port", request("GET", "/", "127.0.0.1:" + std::to_string(port + 1)), 403, "forbidden"},
           {"no port", request("GET", "/", "127.0.0.1"), 403, "forbidden"},
           {"no host", "GET / HTTP/1.0\r\n\r\n", 403, "forbidden"},
           {"foreign origin", request("POST", "/api/ListForwards", host, bearer() + "Origin: http://evil.example\r\n"),
            403, "forbidden"},
           {"foreign origin, file", request("GET", "/", host, "Origin: http://evil.example\r\n"), 403, "forbidden"},
           {"opaque origin", request("POST", "/api/ListForwards", host, bearer() + "Origin: null\r\n"), 403, "forbidden"},
           {"origin of another port",
            request("POST", "/api/ListForwards", host, bearer() + "Origin: http://127.0.0.1:" + std::to_string(port + 1) + "\r\n"),
            403, "forbidden"},
           // A second Host or Origin could be read by something else than
           // the one that was checked.
           {"two hosts, ours first", request("POST", "/api/ListForwards", host, bearer() + "Host: " + rebinding + "\r\n"),
            400, "bad request"},
           {"two hosts, both ours", request("GET", "/", host, "Host: " + host + "\r\n"), 400, "bad request"},
           {"two origins, ours first",
            request("POST", "/api/ListForwards", host,
                    bearer() + "Origin: http://" + host + "\r\nOrigin: http://evil.example\r\n"),
            400, "bad request"},
           {"two origins, file", request("GET", "/", host, "Origin: http://" + host + "\r\nOrigin: http://" + host + "\r\n"),
            400, "bad request"},
           // The page itself, as either name of loopback.
           {"own origin", request("POST", "/api/ListForwards", host, bearer() + "Origin: http://127.0.0.1:" + p + "\r\n"),
            200, R"({"results":[]})"},
           {"localhost", request("POST", "/api/ListForwards", "localhost:" + p,
                                 bearer() + "Origin: http://localhost:" + p + "\r\n"),
            200, R"({"results":[]})"},
           {"scheme in lower case", request("POST", "/api/ListForwards", host, "Authorization: bearer " + kToken + "\r\n"),
            200, R"({"results":[]})"},
       }) {
    HttpAnswer a = exchange(c.raw);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
    // HTTP requires a 401 to name the scheme that would be accepted.
    if (c.status == 401) {
      EXPECT_EQ(a.header("www-authenticate"), "Bearer") << c.name;
    }
  }
  // The table holds a quit request without token, and its refusal must not have reached the
  // callback either.
  EXPECT_EQ(quits.load(), 0);
}

using BrowserServerMethods = ServerTest;

TEST_F(BrowserServerMethods, AnswersWithStatusAndText) {
  // The dispatcher is asked directly for its parse error, and the HTTP answer below must carry the
  // same text. That way the test does not fix the JSON parser's own wording.
  auto direct = dispatcher.Call("CreateForward", "{bad");
  ASSERT_FALSE(direct);
  ASSERT_TRUE(direct.error().message().starts_with("invalid request: ")) << direct.error().message();

  const std::string json = "application/json", text = "text/plain; charset=utf-8";
  struct Case {
    std::string method, body;
    unsigned status;
    std::string type, want;
  };
  // Results come as JSON and errors as plain text. The status tells them apart: 400 for an
  // argument that does not decode, 404 for an unknown name, 500 when the method itself fails. The
  // last row posts to /api/ alone, which counts as a call with an empty name; as a file path it
  // would give 405.
  for (const auto& c : std::vector<Case>{
           {"ListForwards", "", 200, json, R"({"results":[]})"},
           {"Logout", "", 200, json, "null"},
           {"GetSession", "", 200, json, R"({"authenticated":false})"},
           {"QueryIPPoolRegions", "", 500, text, "query ip pool regions failed: offline"},
           {"GetBalance", "", 500, text, "not authenticated"},
           {"CreateForward", "{bad", 400, text, direct.error().message()},
           {"CreateForward", "[1]", 400, text, "invalid request: body must be a JSON object"},
           {"Login", R"({"email":"a@b.c","password":1})", 400, text, "invalid request: \"password\" must be a string"},
           {"Nope", "{}", 404, text, "unknown method \"Nope\""},
           {"runtime/minimise", "", 404, text, "unknown method \"runtime/minimise\""},
           {"", "", 404, text, "unknown method \"\""},
       }) {
    HttpAnswer a = call(c.method, c.body);
    EXPECT_EQ(a.status, c.status) << c.method;
    EXPECT_EQ(a.header("content-type"), c.type) << c.method;
    EXPECT_EQ(a.body, c.want) << c.method;
    EXPECT_EQ(a.header("cache-control"), "no-store") << c.method;
  }

  // The token is valid in both requests, so what is refused is the HTTP method alone. Calls allow
  // POST and the event stream allows GET.
  HttpAnswer get = exchange(request("GET", "/api/ListForwards", host, bearer()));
  EXPECT_EQ(get.status, 405u);
  EXPECT_EQ(get.header("allow"), "POST");
  HttpAnswer postEvents = exchange(request("POST", "/api/events", host, bearer()));
  EXPECT_EQ(postEvents.status, 405u);
  EXPECT_EQ(postEvents.header("allow"), "GET");
}

TEST_F(BrowserServerMethods, LimitsAndMalformedRequests) {
  // 1 << 20 is 1048576 bytes. The argument below has a brace, 1048574 blanks and a brace, which
  // makes exactly that many.
  const size_t limit = 1 << 20;
  // Exactly at the limit the argument is read and decoded ({} with blanks).
  const std::string atLimit = "{" + std::string(limit - 2, ' ') + "}";
  // This error comes from the method itself, so the body has passed both the size check and the
  // decoding. A refusal on the way would give 413 or 400.
  HttpAnswer fits = call("CreateForward", atLimit);
  EXPECT_EQ(fits.status, 500u);
  EXPECT_EQ(fits.body, "not authenticated");

  struct Case {
    std::string name, raw;
    unsigned status;
    std::string body;
    // Whether the connection must be closed after the answer. False leaves that unchecked; it does
    // not demand that the connection stays open.
    bool closes = true;
  };
  const std::string chunkedHead = "POST /api/Login HTTP/1.1\r\nHost: " + host + "\r\n" + bearer() +
                                  "Transfer-Encoding: chunked\r\n\r\n";
  std::string chunkedBody;
  // 17 chunks of 65536 blanks are 1114112 bytes, one chunk more than the 16 that fill the limit.
  // The size line is hexadecimal, so it reads 10000. Without a Content-Length the server can
  // notice the excess only while it reads.
  for (int i = 0; i < 17; ++i) chunkedBody += fmt::format("{:x}\r\n{}\r\n", 65536, std::string(65536, ' '));
  for (const auto& c : std::vector<Case>{
           {"body over the limit", request("POST", "/api/CreateForward", host, bearer(), "{" + std::string(limit, ' ') + "}"),
            413, "request body too large"},
           {"chunked body over the limit", chunkedHead + chunkedBody + "0\r\n\r\n", 413, "request body too large"},
           {"header over the limit", request("GET", "/", host, "X-Big: " + std::string(20000, 'a') + "\r\n"), 431,
            "request header too large"},
           {"not HTTP", "NONSENSE\r\n\r\n", 400, "bad request"},
           {"absolute target", request("GET", "http://" + host + "/", host), 400, "bad request", false},
       }) {
    // Each row keeps its own client instead of using the fixture's exchange(), because the close
    // has to be observed on the connection that got the answer.
    HttpClient client(port);
    HttpAnswer a = client.exchange(c.raw);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
    if (c.closes) {
      EXPECT_TRUE(client.closedByPeer()) << c.name;
    }
  }
}

// Each round sends a file request, a call and a refused call over one socket. The second round
// shows that the refusal left no stray bytes behind, as the next answer would not parse or match
// otherwise.
TEST_F(BrowserServerMethods, KeepsTheConnectionForTheNextRequest) {
  HttpClient client(port);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(client.exchange(request("GET", "/", host)).status, 200u);
    HttpAnswer a = client.exchange(request("POST", "/api/ListForwards", host, bearer()));
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.body, R"({"results":[]})");
    // A refused request without a body leaves the connection usable too.
    EXPECT_EQ(client.exchange(request("POST", "/api/ListForwards", host)).status, 401u);
  }
}

TEST_F(BrowserServerMethods, SlowCallsDelayNeitherOtherCallsNorFiles) {
  std::promise<void> release;
  // Shared, because two handlers wait on the same release and a plain future can be waited on by
  // one owner only.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  // The 10 s are longer than the 5 s of eventually(). Were calls run one after the other, the
  // second could not enter before the check for two running calls gave up. The counter only goes
  // up, so a shorter wait would let such a server pass.
  ASSERT_TRUE(dispatcher.addMethod("Slow", [&](const Context&, std::string_view arg) -> Result<nlohmann::ordered_json> {
    ++running;
    released.wait_for(std::chrono::seconds(10));
    return nlohmann::ordered_json{{"got", std::string(arg)}};
  }));

  HttpClient first(port), second(port);
  first.send(request("POST", "/api/Slow", host, bearer(), R"({"n":1})"));
  second.send(request("POST", "/api/Slow", host, bearer(), R"({"n":2})"));
  // Both run at once.
  ASSERT_TRUE(eventually([&] { return running.load() == 2; }));

  // Both slow calls are still held at this point, so an answer to a quick call or a file cannot
  // have waited for them.
  HttpAnswer quick = call("ListForwards", "");
  EXPECT_EQ(quick.status, 200u);
  EXPECT_EQ(exchange(request("GET", "/", host)).status, 200u);
  EXPECT_EQ(running.load(), 2);

  release.set_value();
  HttpAnswer a = first.read();
  EXPECT_EQ(a.status, 200u);
  // The method returns its argument as a JSON string, hence the escaped quotes. The numbers show
  // that each connection got the answer to its own request.
  EXPECT_EQ(a.body, R"({"got":"{\"n\":1}"})");
  EXPECT_EQ(second.read().body, R"({"got":"{\"n\":2}"})");
}

TEST_F(BrowserServerMethods, StopCancelsTheStartupContextAndWaitsForRunningCalls) {
  EXPECT_FALSE(dispatcher.requestContext().cancelled());
  std::atomic<bool> entered{false}, sawCancel{false};
  ASSERT_TRUE(dispatcher.addMethod("Wait", [&](const Context& ctx, std::string_view) -> Result<nlohmann::ordered_json> {
    entered = true;
    // The method runs until it sees the cancellation, then lingers for 50 ms. A stop() that
    // cancelled without waiting would return during that pause, with sawCancel still false.
    eventually([&] { return ctx.cancelled(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sawCancel = ctx.cancelled();
    return nlohmann::ordered_json("done");
  }));

  HttpClient client(port);
  client.send(request("POST", "/api/Wait", host, bearer()));
  // The stop has to meet a running call. Without this wait it might come before the request was
  // even read, and the test would show nothing.
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  server->stop();
  // stop() returned only after the call had seen the cancellation and ended.
  EXPECT_TRUE(sawCancel.load());
  EXPECT_TRUE(dispatcher.requestContext().cancelled());
  // The call's connection was closed instead of answered; nothing listens.
  EXPECT_EQ(client.read().status, 0u);
  // The client ignores the failed connect, and reading then gives the empty answer with status 0.
  EXPECT_EQ(exchange(request("GET", "/", host)).status, 0u);
  // A repeated stop has to be harmless.
  server->stop();
}

TEST_F(BrowserServerMethods, PageQuitAnswersThenHandsOver) {
  // The method is refused even with a valid token. The count of exactly one further down also
  // covers this request.
  EXPECT_EQ(exchange(request("GET", "/api/runtime/quit", host, bearer())).status, 405u);
  HttpAnswer a = exchange(request("POST", "/api/runtime/quit", host, bearer()));
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, "null");
  EXPECT_EQ(a.header("content-type"), "application/json");
  // Polled, because the answer may reach the page before the callback has run.
  EXPECT_TRUE(eventually([&] { return quits.load() == 1; }));
  // A second request still answers, but the hand-over happens once.
  EXPECT_EQ(exchange(request("POST", "/api/runtime/quit", host, bearer())).status, 200u);
  // Something that must not happen cannot be waited for, so a late second hand-over is given 50 ms
  // to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(quits.load(), 1);
}

// A window the program opened itself trades its launch code for the token.
TEST_F(BrowserServerChecks, LaunchCodeIsTradedForTheTokenOnce) {
  // The test and the server share this object, so codes minted here are known to the server. One
  // minute is ample for the codes to stay valid during the test.
  auto codes = std::make_shared<LaunchCodes>(std::chrono::minutes(1));
  BrowserServer::Options o;
  o.launchCodes = codes;
  // The restart changes port and host, so the origin and the requests below must be built after
  // it.
  start(o);
  const std::string code = *codes->mint();
  const std::string other = *codes->mint();
  const std::string json = "Content-Type: application/json\r\n";
  const std::string ownOrigin = "Origin: http://" + host + "\r\n";
  // No bearer header is added: here the code takes the place of the token.
  const auto trade = [&](const std::string& c, const std::string& headers) {
    return exchange(request("POST", "/api/session", host, json + headers, R"({"code":")" + c + R"("})"));
  };
  struct Case {
    std::string name;
    HttpAnswer answer;
    unsigned status;
    std::string body;
  };
  // The requests are sent while this list is built, and C++ evaluates a braced list from left to
  // right. The order of the rows therefore matters: refusals first, then the one good trade, then
  // the replay. The size limit is far below that of calls, as 2000 blanks are already too many.
  // The last row shows that a missing Origin is accepted.
  const std::vector<Case> cases{
      {"unknown code", trade("not-a-code-0123456789", ownOrigin), 401, "launch code not valid"},
      {"foreign origin", trade(code, "Origin: http://evil.example\r\n"), 403, "forbidden"},
      {"rebinding host",
       exchange(request("POST", "/api/session", "evil.example:" + std::to_string(port), json, R"({"code":")" + code + R"("})")),
       403, "forbidden"},
      {"not JSON", exchange(request("POST", "/api/session", host, json, "code=" + code)), 400, "bad request"},
      {"more than a code", exchange(request("POST", "/api/session", host, json, std::string(2000, ' '))), 413,
       "request body too large"},
      {"GET", exchange(request("GET", "/api/session", host)), 405, "method not allowed"},
      // The refusals above left the code unused.
      {"the code", trade(code, ownOrigin), 200, R"({"token":")" + kToken + R"("})"},
      {"a replay", trade(code, ownOrigin), 401, "launch code not valid"},
      {"another code, once", trade(other, ""), 200, R"({"token":")" + kToken + R"("})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.name;
    EXPECT_EQ(c.answer.body, c.body) << c.name;
    // The answer contains the token, so it must not end up in a cache.
    if (c.status == 200) {
      EXPECT_EQ(c.answer.header("cache-control"), "no-store") << c.name;
    }
  }
}

// SetUp() starts the server without launch codes, and then the path follows the token rule of
// other calls. The text differs from the "launch code not valid" that a server with codes gives.
TEST_F(BrowserServerChecks, WithoutLaunchCodesTheSessionCallNeedsTheToken) {
  HttpAnswer a = exchange(request("POST", "/api/session", host, "", R"({"code":"x"})"));
  EXPECT_EQ(a.status, 401u);
  EXPECT_EQ(a.body, "unauthorized");
}

class BrowserServerEvents : public ServerTest {
 protected:
  // An event stream whose answer header has been read.
  std::unique_ptr<HttpClient> subscribe() {
    // Held by pointer, because the client contains an io_context, which cannot be moved.
    auto c = std::make_unique<HttpClient>(port);
    c->send(request("GET", "/api/events", host, bearer()));
    HttpAnswer h = c->readHeader();
    EXPECT_EQ(h.status, 200u);
    EXPECT_EQ(h.header("content-type"), "text/event-stream");
    EXPECT_EQ(h.header("cache-control"), "no-cache");
    return c;
  }
};

TEST_F(BrowserServerEvents, DeliversEmittedEventsInOrderToEveryPage) {
  auto a = subscribe();
  auto b = subscribe();
  // Checked without polling: a page must be registered by the time its answer header arrives.
  // Otherwise an event emitted right after subscribe() could miss it.
  EXPECT_EQ(server->eventClients(), 2u);
  bus.emit("updater:progress", R"({"percent":1})");
  bus.emit("updater:progress", "{\n  \"percent\": 2\n}");
  // A line break would end a data line of an event stream, so each one in the payload is expected
  // as a blank. The first break and the two blanks after it thus become three blanks.
  const std::string want =
      "event: updater:progress\ndata: {\"percent\":1}\n\n"
      "event: updater:progress\ndata: {   \"percent\": 2 }\n\n";
  // The marker occurs only in the second event, so the text read holds both events and their order
  // can be compared.
  EXPECT_EQ(a->readBodyUntil("2 }\n\n"), want);
  EXPECT_EQ(b->readBodyUntil("2 }\n\n"), want);
}

// EventSource cannot send headers; the stream also takes the token in its query.
TEST_F(BrowserServerEvents, TakesTheTokenInTheQuery) {
  HttpClient c(port);
  c.send(request("GET", "/api/events?token=" + kToken, host));
  ASSERT_EQ(c.readHeader().status, 200u);
  bus.emit("x", "{}");
  EXPECT_EQ(c.readBodyUntil("{}\n\n"), "event: x\ndata: {}\n\n");
}

TEST_F(BrowserServerEvents, PingsAnIdleStream) {
  BrowserServer::Options o;
  // Nothing is emitted in this test, so whatever arrives comes from the timer. A line that starts
  // with a colon is a comment to EventSource and raises no event in the page.
  o.pingInterval = std::chrono::milliseconds(50);
  start(o);
  auto c = subscribe();
  EXPECT_EQ(c->readBodyUntil(": ping\n\n"), ": ping\n\n");
}

TEST_F(BrowserServerEvents, DropsPagesThatLeftOrStoppedReading) {
  auto gone = subscribe();
  ASSERT_EQ(server->eventClients(), 1u);
  gone->close();
  EXPECT_TRUE(eventually([&] { return server->eventClients() == 0; }));

  // A page that stops reading: emitting goes on without waiting for it, and
  // once its queue is full it is dropped.
  auto stalled = subscribe();
  ASSERT_EQ(server->eventClients(), 1u);
  // One event carries 65536 letters and two quotes. The cap of 4000 events makes about 250 MiB, so
  // what the sockets can buffer does not hide the stalled reader.
  const std::string big = "\"" + std::string(64 << 10, 'x') + "\"";
  int emitted = 0;
  // Each poll emits up to 16 events and then looks at the count. 250 polls reach the cap, and with
  // 5 ms between them the pauses take about 1.25 s of the 5 s allowed.
  const bool dropped = eventually([&] {
    for (int i = 0; i < 16 && emitted < 4000; ++i, ++emitted) bus.emit("big", big);
    return server->eventClients() == 0;
  });
  EXPECT_TRUE(dropped) << emitted << " events emitted";
  EXPECT_LT(emitted, 4000);

  // Dropping a page must leave the stream working for others. The exact comparison also shows that
  // a new page gets none of the earlier events.
  auto fresh = subscribe();
  bus.emit("after", "1");
  EXPECT_EQ(fresh->readBodyUntil("data: 1\n\n"), "event: after\ndata: 1\n\n");
}

TEST_F(BrowserServerEvents, StopEndsTheStreams) {
  auto c = subscribe();
  server->stop();
  EXPECT_TRUE(c->streamEnded());
  // The count can still be asked after the stop, and it no longer includes the ended stream.
  EXPECT_EQ(server->eventClients(), 0u);
  // Emitting after the stop reaches nobody and does not fail.
  bus.emit("late", "1");
}

// Limits that keep one client from taking the server from the others. Uses
// the event fixture for its subscribe().
using BrowserServerLimits = BrowserServerEvents;

// A wait of zero looks at the state without blocking. The future must still be valid, so it may
// not be asked again after get() or a move.
template <class T>
bool ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A method that blocks until released, counting how many run at once.
struct Blocking {
  // Must stay above the next member, whose initialiser takes its future from this promise; members
  // are initialised in the order they are declared.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // All calls so far, those inside now, and the highest number seen inside at once.
  std::atomic<int> calls{0}, running{0}, most{0};
};

// Holds the state, so that a call still running after a failed test finds it.
backend::MethodHandler blockingMethod(std::shared_ptr<Blocking> b) {
  return [b](const Context&, std::string_view) -> Result<nlohmann::ordered_json> {
    ++b->calls;
    const int now = ++b->running;
    // Raises the peak without a lock. A failed exchange loads the current peak into seen, so the
    // comparison is made afresh: a call with now = 1 that finds 2 there leaves it alone.
    for (int seen = b->most.load(); now > seen && !b->most.compare_exchange_weak(seen, now);) {
    }
    b->released.wait_for(std::chrono::seconds(10));
    --b->running;
    return nlohmann::ordered_json("done");
  };
}

// Two calls sent at once when exactly one more fits: one waits for a thread,
// the other is refused at once. Which is which is up to the order in which
// the server reads them; gives the waiting one.
std::future<HttpAnswer> oneWaitsOneRefused(HttpClient& x, HttpClient& y, const std::string& raw) {
  x.send(raw);
  y.send(raw);
  // Reading blocks, so each client gets its own thread. The threads use the clients by reference,
  // and the future of std::async waits for its thread when destroyed. Callers must declare the
  // clients before the returned future, so that the future goes first.
  auto fx = std::async(std::launch::async, [&x] { return x.read(); });
  auto fy = std::async(std::launch::async, [&y] { return y.read(); });
  EXPECT_TRUE(eventually([&] { return ready(fx) || ready(fy); })) << "no call was refused";
  std::future<HttpAnswer>& refused = ready(fx) ? fx : fy;
  std::future<HttpAnswer>& waiting = ready(fx) ? fy : fx;
  // Neither was answered and the expectation above has failed already; get() would only block
  // here.
  if (!ready(refused)) return std::move(waiting);
  const HttpAnswer a = refused.get();
  EXPECT_EQ(a.status, 503u);
  EXPECT_EQ(a.body, "server busy");
  EXPECT_FALSE(ready(waiting)) << "both calls were answered";
  return std::move(waiting);
}

TEST_F(BrowserServerLimits, CallsBeyondThePoolWaitAndBeyondTheQueueAreRefused) {
  BrowserServer::Options o;
  // Two calls run and one waits. Of the five sent below, a and b run, one of c and d waits, and
  // the other two are refused.
  o.callThreads = 2;
  o.waitingCalls = 1;
  start(o);
  auto slow = std::make_shared<Blocking>();
  ASSERT_TRUE(dispatcher.addMethod("Slow", blockingMethod(slow)));
  auto events = subscribe();
  const std::string raw = request("POST", "/api/Slow", host, bearer());

  HttpClient a(port), b(port);
  a.send(raw);
  b.send(raw);
  // Both threads must be taken first. If a or b were still waiting, it would hold the only place
  // in the queue and both c and d could be refused.
  ASSERT_TRUE(eventually([&] { return slow->running.load() == 2; }));
  HttpClient c(port), d(port);
  std::future<HttpAnswer> waiting = oneWaitsOneRefused(c, d, raw);
  HttpAnswer more = call("ListForwards", "");
  EXPECT_EQ(more.status, 503u);
  EXPECT_EQ(more.body, "server busy");

  // Neither the event stream nor the files need a thread of the pool.
  bus.emit("x", "1");
  EXPECT_EQ(events->readBodyUntil("data: 1\n\n"), "event: x\ndata: 1\n\n");
  EXPECT_EQ(exchange(request("GET", "/", host)).status, 200u);

  slow->release.set_value();
  EXPECT_EQ(a.read().body, "\"done\"");
  EXPECT_EQ(b.read().body, "\"done\"");
  EXPECT_EQ(waiting.get().body, "\"done\"");
  // a, b and the waiting call make three, so the refused one never reached the method. The peak of
  // two is the size of the pool.
  EXPECT_EQ(slow->calls.load(), 3);
  EXPECT_EQ(slow->most.load(), 2);
  // Room again.
  EXPECT_EQ(call("ListForwards", "").status, 200u);
  server->stop();
}

TEST_F(BrowserServerLimits, StopDropsTheCallsThatWaitForAThread) {
  BrowserServer::Options o;
  o.callThreads = 1;
  o.waitingCalls = 1;
  start(o);
  // Captured by value as a shared pointer, so the counter outlives the test body if a call is
  // still running.
  auto entered = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(dispatcher.addMethod("Wait", [entered](const Context& ctx, std::string_view) -> Result<nlohmann::ordered_json> {
    ++*entered;
    eventually([&] { return ctx.cancelled(); });
    return nlohmann::ordered_json("done");
  }));
  const std::string raw = request("POST", "/api/Wait", host, bearer());
  HttpClient running(port);
  running.send(raw);
  ASSERT_TRUE(eventually([&] { return entered->load() == 1; }));
  HttpClient c(port), d(port);
  std::future<HttpAnswer> waiting = oneWaitsOneRefused(c, d, raw);

  server->stop();
  // The cancellation ends the running call and frees the only thread. A waiting call that was not
  // dropped would then enter the method and make this 2.
  EXPECT_EQ(entered->load(), 1) << "a waiting call ran after the stop";
  EXPECT_EQ(waiting.get().status, 0u);
  EXPECT_EQ(running.read().status, 0u);
}

TEST_F(BrowserServerLimits, ConnectionsWithoutTheTokenMustSendTheirHeadInTime) {
  BrowserServer::Options o;
  o.headTimeout = std::chrono::milliseconds(50);
  start(o);
  // Shown the token before the others connect, so by the time they are
  // closed it has been idle for longer than they were given.
  HttpClient page(port);
  ASSERT_EQ(page.exchange(request("POST", "/api/ListForwards", host, bearer())).status, 200u);

  // One sends nothing, one leaves out the blank line that ends a head, and one completes a request
  // and then stays idle. The limit has to catch all three.
  HttpClient silent(port), partial(port), served(port);
  partial.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n");
  EXPECT_EQ(served.exchange(request("GET", "/", host)).status, 200u);
  EXPECT_TRUE(silent.closedByPeer());
  EXPECT_TRUE(partial.closedByPeer());
  EXPECT_TRUE(served.closedByPeer()) << "the next head after a file has the same limit";

  EXPECT_EQ(page.exchange(request("POST", "/api/ListForwards", host, bearer())).status, 200u);
}

TEST_F(BrowserServerLimits, ConnectionsWithoutTheTokenAreCapped) {
  BrowserServer::Options o;
  o.maxConnectionsWithoutToken = 2;
  start(o);
  HttpClient page(port);
  ASSERT_EQ(page.exchange(request("POST", "/api/ListForwards", host, bearer())).status, 200u);
  auto events = subscribe();

  // These two fill the cap; page and events have shown the token and do not count. Connecting
  // alone takes a place, without a byte sent, so the third connection is the one closed.
  HttpClient first(port), second(port);
  HttpClient beyond(port);
  EXPECT_TRUE(beyond.closedByPeer());

  // The page, which has shown the token, goes on.
  EXPECT_EQ(page.exchange(request("POST", "/api/ListForwards", host, bearer())).body, R"({"results":[]})");
  bus.emit("x", "1");
  EXPECT_EQ(events->readBodyUntil("data: 1\n\n"), "event: x\ndata: 1\n\n");

  // Showing the token frees the place.
  EXPECT_EQ(second.exchange(request("POST", "/api/ListForwards", host, bearer())).status, 200u);
  // With second no longer counted, first and this one make up the two allowed.
  HttpClient next(port);
  EXPECT_EQ(next.exchange(request("GET", "/", host)).status, 200u);
  EXPECT_EQ(first.exchange(request("GET", "/", host)).status, 200u);
}

}  // namespace
}  // namespace ostrel::shell::serve
