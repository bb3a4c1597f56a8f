// The HTTP proxy side over bytes: which target a request names, what head goes
// to the origin server, and how a body is decoded and framed again.
#include "infra/forwarding/codec/http_proxy_request.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace ostrel::infra::forwarding::codec {
namespace {

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string show(const ParseStep& s) {
  switch (s.kind) {
    case ParseStep::Kind::Done: return fmt::format("done {}", s.size);
    case ParseStep::Kind::NeedMore: return fmt::format("need {}", s.size);
    case ParseStep::Kind::Fail: return "fail: " + (s.error ? s.error->message() : std::string("<no error>"));
  }
  return "?";
}

// Feeds `wire` the way the listener does: bytes arrive `piece` at a time, the
// head is parsed again from the start of everything received, and on NeedMore
// the buffer grows to at least the size asked for. A NeedMore that asks for no
// more than what is there would stall the listener, so it fails the test.
ParseStep feedInPieces(HttpRequestReader& r, std::string_view wire, size_t piece) {
  size_t have = std::min(piece, wire.size());
  for (;;) {
    ParseStep step = r.feedHead(bytes(wire.substr(0, have)));
    if (step.kind != ParseStep::Kind::NeedMore) return step;
    EXPECT_GT(step.size, have) << "a NeedMore that asks for nothing new";
    if (step.size <= have || have == wire.size()) return step;
    while (have < step.size && have < wire.size()) have = std::min(have + piece, wire.size());
  }
}

TEST(NormalizeHTTPHostPort, DefaultPorts) {
  struct Case {
    std::string host;
    std::string method;
    std::string want;
  };
  const Case cases[] = {
      {"example.org", "GET", "example.org:80"},
      {"example.org", "POST", "example.org:80"},
      {"example.org", "CONNECT", "example.org:443"},
      {"example.org", "connect", "example.org:80"},  // the method is matched exactly
      {"example.org:8080", "GET", "example.org:8080"},
      {"example.org:8443", "CONNECT", "example.org:8443"},
      {" \texample.org \r\n", "GET", "example.org:80"},
      {"", "GET", ""},
      {"   ", "CONNECT", ""},
      {"::1", "GET", "[::1]:80"},
      {"2001:db8::1", "CONNECT", "[2001:db8::1]:443"},
      {"[::1]", "GET", "[::1]:80"},
      {"[::1]", "CONNECT", "[::1]:443"},
      {"[::1]:8080", "GET", "[::1]:8080"},
      {"10.0.0.1", "GET", "10.0.0.1:80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeHTTPHostPort(c.host, c.method), c.want) << "'" << c.host << "' " << c.method;
  }
}

constexpr std::string_view kBrowserGet =
    "GET http://example.org/a?b=1 HTTP/1.1\r\n"
    "Host: example.org\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
    "Accept: text/html, */*;q=0.8\r\n"
    "Proxy-Connection: keep-alive\r\n"
    "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
    "Cookie: a=1; b=2\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "X-Trace: one\r\n"
    "X-Trace: two\r\n"
    "\r\n";

// The head as the origin server must see it: origin form, Host of the URI,
// the hop-by-hop proxy headers gone (the client's proxy credentials are for us,
// never for a third party), everything else as sent and in order.
constexpr std::string_view kBrowserGetForwarded =
    "GET /a?b=1 HTTP/1.1\r\n"
    "Host: example.org\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
    "Accept: text/html, */*;q=0.8\r\n"
    "Cookie: a=1; b=2\r\n"
    "X-Trace: one\r\n"
    "X-Trace: two\r\n"
    "Connection: close\r\n"
    "\r\n";

TEST(HttpRequestReader, AbsoluteGetForwardedInOriginForm) {
  HttpRequestReader r;
  EXPECT_EQ(show(r.feedHead(bytes(kBrowserGet))), fmt::format("done {}", kBrowserGet.size()));
  EXPECT_EQ(r.method(), "GET");
  EXPECT_FALSE(r.isConnect());
  EXPECT_EQ(r.requestHost(), "example.org");
  EXPECT_EQ(r.target(), "example.org:80");
  EXPECT_EQ(r.forwardHead(), kBrowserGetForwarded);
  EXPECT_FALSE(r.hasBody());
  EXPECT_TRUE(r.bodyDone());
}

TEST(HttpRequestReader, Targets) {
  struct Case {
    std::string name;
    std::string head;
    std::string target;
    std::string requestLine = {};  // of the forwarded head; empty for CONNECT
    std::string hostHeader = {};
  };
  const Case cases[] = {
      {"connect without port", "CONNECT example.org HTTP/1.1\r\nHost: example.org\r\n\r\n", "example.org:443"},
      {"connect with port", "CONNECT example.org:8443 HTTP/1.1\r\nHost: example.org:8443\r\n\r\n",
       "example.org:8443"},
      {"connect ipv6", "CONNECT [2001:db8::1]:443 HTTP/1.1\r\n\r\n", "[2001:db8::1]:443"},
      {"absolute uri with port", "GET http://example.org:8080/x HTTP/1.1\r\nHost: example.org:8080\r\n\r\n",
       "example.org:8080", "GET /x HTTP/1.1", "example.org:8080"},
      {"ipv6 host without port", "GET http://[::1]/ HTTP/1.1\r\nHost: [::1]\r\n\r\n", "[::1]:80", "GET / HTTP/1.1",
       "[::1]"},
      {"no path", "HEAD http://example.org HTTP/1.1\r\n\r\n", "example.org:80", "HEAD / HTTP/1.1", "example.org"},
      {"https scheme still port 80", "GET https://example.org/ HTTP/1.1\r\n\r\n", "example.org:80", "GET / HTTP/1.1",
       "example.org"},
      {"user info is not the host", "GET http://u:p@example.org/p HTTP/1.1\r\n\r\n", "example.org:80",
       "GET /p HTTP/1.1", "example.org"},
      {"uri host beats the Host header", "GET http://example.org/ HTTP/1.1\r\nHost: other.example\r\n\r\n",
       "example.org:80", "GET / HTTP/1.1", "example.org"},
      {"fragment dropped", "GET http://example.org/p?q#frag HTTP/1.1\r\n\r\n", "example.org:80",
       "GET /p?q HTTP/1.1", "example.org"},
      {"http/1.0 client", "GET http://example.org/ HTTP/1.0\r\n\r\n", "example.org:80", "GET / HTTP/1.1",
       "example.org"},
      // Sent as to a web server, not to a proxy: nothing to go to.
      {"origin form", "GET /index.html HTTP/1.1\r\nHost: example.org\r\n\r\n", "", "GET /index.html HTTP/1.1", ""},
  };
  for (const auto& c : cases) {
    HttpRequestReader r;
    ParseStep step = r.feedHead(bytes(c.head));
    ASSERT_EQ(show(step), fmt::format("done {}", c.head.size())) << c.name;
    EXPECT_EQ(r.target(), c.target) << c.name;
    if (r.isConnect()) {
      EXPECT_TRUE(c.requestLine.empty()) << c.name;
      continue;
    }
    const std::string head = r.forwardHead();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine) << c.name;
    EXPECT_NE(head.find("\r\nHost: " + c.hostHeader + "\r\n"), std::string::npos) << c.name << ":\n" << head;
    EXPECT_EQ(head.find("Host:"), head.rfind("Host:")) << c.name << ": one Host header";
  }
}

TEST(HttpRequestReader, ConnectionHeaderReplaced) {
  for (std::string_view value : {"keep-alive", "close", "Upgrade, HTTP2-Settings"}) {
    const std::string head = fmt::format("GET http://h/ HTTP/1.1\r\nConnection: {}\r\nproxy-connection: close\r\n\r\n",
                                         value);
    HttpRequestReader r;
    ASSERT_EQ(r.feedHead(bytes(head)).kind, ParseStep::Kind::Done) << value;
    EXPECT_EQ(r.forwardHead(), "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n") << value;
  }
}

TEST(HttpRequestReader, Refused) {
  const std::string_view cases[] = {
      std::string_view("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),  // a TLS ClientHello
      "hello\r\n\r\n",
      "GET http://example.org/ HTTP/2.0\r\n\r\n",
      "GET http://example.org/ HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET http://example.org/ HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
      "POST http://example.org/ HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
      "GET http://exa mple.org/ HTTP/1.1\r\n\r\n",
      "GET ht%tp://x/ HTTP/1.1\r\n\r\n",
      // A port that is no number must not become a port and a relative path.
      "GET http://example.org:80x/y HTTP/1.1\r\n\r\n",
      "GET http://example.org:evil/ HTTP/1.1\r\n\r\n",
  };
  for (std::string_view wire : cases) {
    HttpRequestReader r;
    ParseStep step = r.feedHead(bytes(wire));
    EXPECT_EQ(step.kind, ParseStep::Kind::Fail) << ::testing::PrintToString(std::string(wire)) << " -> " << show(step);
  }
}

TEST(HttpRequestReader, HeadSplitAcrossFeeds) {
  const std::string body = "ignored";
  const std::string wire = std::string(kBrowserGet) + body;
  for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{40}, wire.size()}) {
    HttpRequestReader r;
    EXPECT_EQ(show(feedInPieces(r, wire, piece)), fmt::format("done {}", kBrowserGet.size())) << "piece " << piece;
    EXPECT_EQ(r.target(), "example.org:80") << "piece " << piece;
    EXPECT_EQ(r.forwardHead(), kBrowserGetForwarded) << "piece " << piece;
  }
  // Cut right behind the request line, and in the middle of a header line.
  for (size_t cut : {kBrowserGet.find('\n') + 1, kBrowserGet.find("Cookie") + 3}) {
    HttpRequestReader r;
    const std::string first(kBrowserGet.substr(0, cut));
    ParseStep step = r.feedHead(bytes(first));
    ASSERT_EQ(step.kind, ParseStep::Kind::NeedMore) << cut;
    EXPECT_GT(step.size, first.size());
    EXPECT_EQ(show(r.feedHead(bytes(kBrowserGet))), fmt::format("done {}", kBrowserGet.size())) << cut;
    EXPECT_EQ(r.forwardHead(), kBrowserGetForwarded) << cut;
  }
}

TEST(HttpRequestReader, OversizedHeadRefused) {
  std::string wire = "GET http://example.org/ HTTP/1.1\r\n";
  while (wire.size() <= kMaxRequestHead) wire += "X-Filler: " + std::string(100, 'f') + "\r\n";
  HttpRequestReader r;
  ParseStep step = feedInPieces(r, wire, 4096);
  EXPECT_EQ(step.kind, ParseStep::Kind::Fail) << show(step);
}

// Decodes a body the way the listener does: what has arrived is offered, what
// is used is dropped, and on NeedMore the next piece arrives. Returns the
// decoded body and the same body framed again as chunks (when chunked), or
// "error: ..." / "stalled".
struct Forwarded {
  std::string decoded;
  std::string reframed;
};
std::string driveBody(HttpRequestReader& r, std::string_view body, size_t piece, size_t outSize, Forwarded* fw) {
  std::string pending;
  std::vector<uint8_t> out(outSize);
  size_t arrived = 0;
  auto arrive = [&] {
    size_t n = std::min(piece, body.size() - arrived);
    pending.append(body.substr(arrived, n));
    arrived += n;
    return n > 0;
  };
  arrive();
  for (int calls = 0; !r.bodyDone(); ++calls) {
    if (calls > 1000000) return "no end";
    auto st = r.feedBody(bytes(pending), out);
    if (st.used > pending.size()) return "used more than offered";
    pending.erase(0, st.used);
    if (st.error) return "error: " + st.error->message();
    std::span<const uint8_t> produced(out.data(), st.produced);
    fw->decoded.append(reinterpret_cast<const char*>(produced.data()), produced.size());
    if (r.chunked()) appendChunk(fw->reframed, produced);
    if (r.bodyDone()) break;
    if (st.needMore) {
      if (!arrive()) return "stalled";
    } else if (st.used == 0 && st.produced == 0) {
      return "no progress without NeedMore";  // the listener would spin here
    }
  }
  if (r.chunked()) fw->reframed.append(kLastChunk);
  return "ok";
}

TEST(HttpRequestReader, Bodies) {
  const std::string kHead = "POST http://example.org/up HTTP/1.1\r\nHost: example.org\r\n";
  struct Case {
    std::string name;
    std::string headers;
    std::string body;
    std::string want;
    std::string decoded;
  };
  const std::string big(20000, 'z');
  const Case cases[] = {
      {"content-length", "Content-Length: 11\r\n", "hello world", "ok", "hello world"},
      {"content-length, bytes of the next request behind", "Content-Length: 5\r\n", "helloGET /", "ok", "hello"},
      {"large content-length", "Content-Length: 20000\r\n", big, "ok", big},
      {"chunked", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "ok", "hello world"},
      {"chunked, upper-case size, extension", "Transfer-Encoding: chunked\r\n",
       "A;name=value\r\n0123456789\r\n0\r\n\r\n", "ok", "0123456789"},
      {"chunked with trailer", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n", "ok", "abc"},
      {"empty chunked body", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n", "ok", ""},
      {"empty chunked body with trailer", "Transfer-Encoding: chunked\r\n", "0\r\nX-Sum: 0\r\n\r\n", "ok", ""},
      {"chunked, large chunk", "Transfer-Encoding: chunked\r\n", fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", big.size(), big),
       "ok", big},
      {"bad chunk size", "Transfer-Encoding: chunked\r\n", "zz\r\nhello\r\n0\r\n\r\n", "error", ""},
      {"chunk without its CRLF", "Transfer-Encoding: chunked\r\n", "3\r\nabcX0\r\n\r\n", "error", "abc"},
      {"body cut short", "Content-Length: 11\r\n", "hello", "stalled", "hello"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}, c.body.size() + 1}) {
      for (size_t outSize : {size_t{3}, size_t{16 * 1024}}) {
        const std::string label = fmt::format("{} (pieces of {}, out {})", c.name, piece, outSize);
        HttpRequestReader r;
        const std::string head = kHead + c.headers + "\r\n";
        // The head arrives alone: the body comes later.
        ASSERT_EQ(show(r.feedHead(bytes(head))), fmt::format("done {}", head.size())) << label;
        EXPECT_TRUE(r.hasBody()) << label;
        Forwarded fw;
        std::string got = driveBody(r, c.body, piece, outSize, &fw);
        if (got.starts_with("error: ")) {
          EXPECT_TRUE(got.starts_with("error: malformed HTTP request body: ")) << got;
          got = "error";
        }
        EXPECT_EQ(got, c.want) << label;
        EXPECT_TRUE(fw.decoded == c.decoded) << label << ": " << fw.decoded.size() << " bytes decoded, "
                                             << c.decoded.size() << " expected";
        if (got != "ok" || !r.chunked()) continue;
        // What goes upstream decodes to the same body again.
        HttpRequestReader again;
        ASSERT_EQ(again.feedHead(bytes(head)).kind, ParseStep::Kind::Done);
        Forwarded back;
        EXPECT_EQ(driveBody(again, fw.reframed, fw.reframed.size(), 64 * 1024, &back), "ok") << label;
        EXPECT_TRUE(back.decoded == c.decoded) << label << ": " << back.decoded.size() << " bytes decoded again";
      }
    }
  }
}

TEST(HttpRequestReader, BodyInTheSameSegmentAsTheHead) {
  const std::string wire =
      "PUT http://example.org/f HTTP/1.1\r\nContent-Length: 4\r\nContent-Type: text/plain\r\n\r\nabcd";
  HttpRequestReader r;
  ParseStep step = r.feedHead(bytes(wire));
  ASSERT_EQ(step.kind, ParseStep::Kind::Done);
  EXPECT_EQ(wire.substr(step.size), "abcd");
  EXPECT_FALSE(r.chunked());
  EXPECT_EQ(r.forwardHead(),
            "PUT /f HTTP/1.1\r\nHost: example.org\r\nContent-Length: 4\r\nContent-Type: text/plain\r\n"
            "Connection: close\r\n\r\n");
  std::vector<uint8_t> out(16);
  auto st = r.feedBody(bytes(std::string_view(wire).substr(step.size)), out);
  EXPECT_FALSE(st.error);
  EXPECT_EQ(st.used, 4u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(st.produced)), "abcd");
  EXPECT_TRUE(r.bodyDone());
}

TEST(AppendChunk, Framing) {
  std::string out = "prefix|";
  appendChunk(out, bytes("hello world"));
  EXPECT_EQ(out, "prefix|b\r\nhello world\r\n");
  // An empty chunk would end the body early, so none is written.
  appendChunk(out, {});
  EXPECT_EQ(out, "prefix|b\r\nhello world\r\n");
  std::string big;
  appendChunk(big, bytes(std::string(4096, 'x')));
  EXPECT_EQ(big.substr(0, 6), "1000\r\n");
  EXPECT_EQ(big.size(), 6 + 4096 + 2u);
  EXPECT_EQ(kLastChunk, "0\r\n\r\n");
}

}  // namespace
}  // namespace ostrel::infra::forwarding::codec
