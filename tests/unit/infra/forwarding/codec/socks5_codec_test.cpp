// SOCKS5 over bytes: what the local port accepts and answers, and what the
// dialer sends to the gateway and accepts back, byte for byte.
#include "infra/forwarding/codec/socks5_codec.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace ostrel::infra::forwarding::codec::socks5 {
namespace {

using Buf = std::vector<uint8_t>;

Buf b(std::initializer_list<int> v) {
  Buf out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}
Buf operator+(Buf a, const Buf& c) {
  a.insert(a.end(), c.begin(), c.end());
  return a;
}
Buf text(std::string_view s) { return Buf(s.begin(), s.end()); }
Buf str(const std::string& s) { return Buf(s.begin(), s.end()); }
template <size_t N>
Buf buf(const std::array<uint8_t, N>& a) {
  return Buf(a.begin(), a.end());
}

// "done N", "need N" or "fail: TEXT": one comparable line per outcome.
std::string show(const ParseStep& s) {
  switch (s.kind) {
    case ParseStep::Kind::Done: return fmt::format("done {}", s.size);
    case ParseStep::Kind::NeedMore: return fmt::format("need {}", s.size);
    case ParseStep::Kind::Fail: return "fail: " + (s.error ? s.error->message() : std::string("<no error>"));
  }
  return "?";
}

std::string show(const Result<void>& r) { return r ? "ok" : r.error().message(); }

// ---- server side ----

TEST(Socks5Server, Greeting) {
  struct Case {
    Buf in;
    std::string want;
  };
  Buf allMethods = b({5, 255}) + Buf(255, 0x02);
  const Case cases[] = {
      {{}, "need 1"},
      {b({5}), "need 2"},
      {b({5, 2, 0}), "need 4"},
      {b({5, 2, 0, 2}), "done 4"},        // methods 00 and 02 offered
      {b({5, 0}), "done 2"},              // zero methods
      {b({5, 1, 2, 5, 1, 0, 1}), "done 3"},  // the request behind it is left alone
      {allMethods, "done 257"},
      {b({4, 1, 0}), "fail: unsupported socks version: 4"},
      {b({0x47}), "fail: unsupported socks version: 71"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parseGreeting(c.in)), c.want) << ::testing::PrintToString(c.in);
  }
  // Whatever was offered, the answer is "no authentication".
  EXPECT_EQ(buf(kNoAuthSelected), b({5, 0}));
}

TEST(Socks5Server, Request) {
  struct Case {
    std::string name;
    Buf in;
    std::string want;
    std::string target;
    Buf reply = {};  // the negative reply to send, if any
    bool inAddress = false;
  };
  const Buf ipv6Loopback = b({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  const Buf kCommandNotSupported = b({5, 7, 0, 1, 0, 0, 0, 0, 0, 0});
  const Buf kAddressTypeNotSupported = b({5, 8, 0, 1, 0, 0, 0, 0, 0, 0});
  const Case cases[] = {
      {"ipv4", b({5, 1, 0, 1, 192, 0, 2, 7, 0x01, 0xBB}), "done 10", "192.0.2.7:443"},
      {"name", b({5, 1, 0, 3, 11}) + text("example.org") + b({0x01, 0xBB}), "done 18", "example.org:443"},
      {"ipv6", b({5, 1, 0, 4}) + ipv6Loopback + b({0x1F, 0x90}), "done 22", "[::1]:8080"},
      {"ipv6 full", b({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}), "done 22",
       "[2001:db8::1]:80"},
      {"port 65535", b({5, 1, 0, 1, 10, 0, 0, 1, 0xFF, 0xFF}), "done 10", "10.0.0.1:65535"},
      {"payload behind the request", b({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}) + text("GET / HTTP/1.1\r\n"), "done 10",
       "127.0.0.1:80"},
      {"bind", b({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}), "fail: unsupported socks cmd: 2", "", kCommandNotSupported},
      {"udp associate", b({5, 3, 0, 1}), "fail: unsupported socks cmd: 3", "", kCommandNotSupported},
      // The command is judged before the address type.
      {"bind with bad atyp", b({5, 2, 0, 9}), "fail: unsupported socks cmd: 2", "", kCommandNotSupported},
      {"atyp 02", b({5, 1, 0, 2, 0, 0, 0, 0, 0, 0}), "fail: unsupported atyp: 2", "", kAddressTypeNotSupported,
       true},
      {"atyp ff", b({5, 1, 0, 0xFF}), "fail: unsupported atyp: 255", "", kAddressTypeNotSupported, true},
      {"version 4", b({4, 1, 0, 1, 0, 0, 0, 0, 0, 0}), "fail: invalid request version: 4", ""},
      {"version 0", b({0, 1, 0, 1}), "fail: invalid request version: 0", ""},
      // Growing input: how much must be there before the next attempt.
      {"empty", {}, "need 4", ""},
      {"header part", b({5, 1, 0}), "need 4", ""},
      {"ipv4 address missing", b({5, 1, 0, 1}), "need 10", "", {}, true},
      {"ipv4 port half", b({5, 1, 0, 1, 1, 2, 3, 4, 0}), "need 10", "", {}, true},
      {"name length missing", b({5, 1, 0, 3}), "need 5", "", {}, true},
      {"name missing", b({5, 1, 0, 3, 11}), "need 18", "", {}, true},
      {"ipv6 address missing", b({5, 1, 0, 4}), "need 22", "", {}, true},
  };
  for (const auto& c : cases) {
    RequestParse r = parseRequest(c.in);
    EXPECT_EQ(show(r.step), c.want) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.reply == kNoReply ? Buf{} : buf(reply(r.reply)), c.reply) << c.name;
    EXPECT_EQ(r.inAddress, c.inAddress) << c.name;
  }
}

// The listener grows its buffer to the size asked for and parses again; each
// answer must ask for more than it has, and the end result must not depend on
// how the bytes arrived.
TEST(Socks5Server, RequestArrivingInPieces) {
  const Buf wire = b({5, 1, 0, 3, 11}) + text("example.org") + b({0x01, 0xBB});
  for (size_t have = 0; have < wire.size(); ++have) {
    RequestParse r = parseRequest(std::span(wire.data(), have));
    ASSERT_EQ(r.step.kind, ParseStep::Kind::NeedMore) << have;
    EXPECT_GT(r.step.size, have);
    EXPECT_LE(r.step.size, wire.size());
  }
  size_t have = 0;
  int rounds = 0;
  RequestParse r;
  for (;;) {
    r = parseRequest(std::span(wire.data(), have));
    if (r.step.kind != ParseStep::Kind::NeedMore) break;
    have = r.step.size;
    ++rounds;
  }
  EXPECT_EQ(show(r.step), "done 18");
  EXPECT_EQ(r.target, "example.org:443");
  EXPECT_EQ(rounds, 3);  // header, name length, name and port
}

// The replies once the target is known (the negative ones of the request are
// in the table above).
TEST(Socks5Server, DialReplies) {
  EXPECT_EQ(buf(reply(kReplySucceeded)), b({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(buf(reply(kReplyGeneralFailure)), b({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
}

// ---- client side ----

TEST(Socks5Client, MethodRequest) {
  EXPECT_EQ(buf(methodRequest(true)), b({5, 1, 0}));
  EXPECT_EQ(buf(methodRequest(false)), b({5, 1, 2}));
}

TEST(Socks5Client, MethodReply) {
  struct Case {
    Buf in;
    bool direct;
    std::string want;
  };
  const Case cases[] = {
      {b({5, 0}), true, "ok"},
      {b({5, 2}), true, "upstream socks no-auth method rejected: 2"},
      {b({5, 0xFF}), true, "upstream socks no-auth method rejected: 255"},
      {b({4, 0}), true, "upstream socks no-auth method rejected: 0"},  // wrong version, code of the second byte
      {b({5, 2}), false, "ok"},
      {b({5, 0}), false, "upstream socks auth method rejected: 0"},
      {b({5, 0xFF}), false, "upstream socks auth method rejected: 255"},
      {b({1, 2}), false, "upstream socks auth method rejected: 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(checkMethodReply(c.in, c.direct)), c.want)
        << ::testing::PrintToString(c.in) << (c.direct ? " direct" : " gateway");
  }
}

TEST(Socks5Client, AuthRequest) {
  auto req = authRequest("u-zone-custom-session-s", "pw");
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(str(*req), b({1, 23}) + text("u-zone-custom-session-s") + b({2}) + text("pw"));

  // Blanks in a password are part of it.
  req = authRequest("u", " p w ");
  ASSERT_TRUE(req);
  EXPECT_EQ(str(*req), b({1, 1, 'u', 5}) + text(" p w "));

  const std::string max(255, 'x');
  const std::string over(256, 'x');
  req = authRequest(max, max);
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->size(), 1 + 1 + 255 + 1 + 255u);
  EXPECT_EQ(static_cast<uint8_t>((*req)[1]), 255);
  EXPECT_EQ(static_cast<uint8_t>((*req)[257]), 255);

  for (auto [user, password] : {std::pair{over, std::string("pw")}, std::pair{std::string("u"), over}}) {
    auto tooLong = authRequest(user, password);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message(), "upstream auth credentials too long");
  }
}

TEST(Socks5Client, AuthReply) {
  EXPECT_EQ(show(checkAuthReply(b({1, 0}))), "ok");
  EXPECT_EQ(show(checkAuthReply(b({5, 0}))), "ok");  // the version byte is not checked
  EXPECT_EQ(show(checkAuthReply(b({1, 1}))), "upstream socks auth failed: 1");
  EXPECT_EQ(show(checkAuthReply(b({1, 0xFF}))), "upstream socks auth failed: 255");
}

// parseTarget then connectRequest, as the dialer does: the request bytes, or
// the error text.
std::string connectBytesOrError(std::string_view target, Buf* wire) {
  auto t = parseTarget(target);
  if (!t) return t.error().message();
  auto req = connectRequest(*t);
  if (!req) return req.error().message();
  *wire = str(*req);
  return "ok";
}

TEST(Socks5Client, ConnectRequest) {
  const std::string name255(255, 'a');
  const std::string name256(256, 'a');
  struct Case {
    std::string target;
    std::string want;
    Buf wire;
  };
  const Case cases[] = {
      {"192.0.2.7:443", "ok", b({5, 1, 0, 1, 192, 0, 2, 7, 0x01, 0xBB})},
      {"[2001:db8::1]:443", "ok",
       b({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0xBB})},
      {"[::ffff:10.0.0.1]:80", "ok", b({5, 1, 0, 1, 10, 0, 0, 1, 0, 80})},
      {"[::1]:8080", "ok", b({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90})},
      {"example.org:80", "ok", b({5, 1, 0, 3, 11}) + text("example.org") + b({0, 80})},
      {"x:65535", "ok", b({5, 1, 0, 3, 1, 'x', 0xFF, 0xFF})},
      {name255 + ":1", "ok", b({5, 1, 0, 3, 255}) + text(name255) + b({0, 1})},
      {name256 + ":1", "target host too long", {}},
      {"example.org:0", "invalid target port: 0", {}},
      {"example.org:65536", "invalid target port: 65536", {}},
      {"example.org:-1", "invalid target port: -1", {}},
      {"10.0.0.1:70000", "invalid target port: 70000", {}},
  };
  for (const auto& c : cases) {
    Buf wire;
    EXPECT_EQ(connectBytesOrError(c.target, &wire), c.want) << c.target.substr(0, 40);
    EXPECT_EQ(wire, c.wire) << c.target.substr(0, 40);
  }
}

TEST(Socks5Client, TargetKinds) {
  struct Case {
    std::string target;
    std::string host;
    uint16_t port;
    bool isName;
  };
  const Case cases[] = {
      {"192.0.2.7:443", "192.0.2.7", 443, false},
      {"[2001:db8::1]:443", "2001:db8::1", 443, false},
      {"example.org:80", "example.org", 80, true},
      {"192.0.2.300:80", "192.0.2.300", 80, true},  // not an address, so a name for the gateway
      // A zone is no part of an address the gateway could use; which zones the
      // local machine knows must not change what is sent.
      {"[fe80::1%0]:80", "fe80::1%0", 80, true},
      {"[fe80::1%lo]:80", "fe80::1%lo", 80, true},
      {"[::1%eth9]:80", "::1%eth9", 80, true},
  };
  for (const auto& c : cases) {
    auto t = parseTarget(c.target);
    ASSERT_TRUE(t) << c.target << ": " << t.error().message();
    EXPECT_EQ(t->host, c.host) << c.target;
    EXPECT_EQ(t->port, c.port) << c.target;
    EXPECT_EQ(t->isName, c.isName) << c.target;
  }
  // Targets that do not split as host:port, or whose port is no number, fail
  // with the splitting or number error.
  for (std::string_view bad : {"example.org", "example.org:http", "[::1]", "::1:80", ""}) {
    auto t = parseTarget(bad);
    EXPECT_FALSE(t) << bad;
  }
}

TEST(Socks5Client, ConnectReply) {
  struct Case {
    std::string name;
    Buf in;
    std::string want;
  };
  const Case cases[] = {
      {"empty", {}, "need 4"},
      {"ipv4 head", b({5, 0, 0, 1}), "need 10"},
      {"ipv4", b({5, 0, 0, 1, 10, 0, 0, 1, 0x04, 0x38}), "done 10"},
      {"stream bytes behind it", b({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + text("HTTP/1.1 200"), "done 10"},
      {"ipv6 head", b({5, 0, 0, 4}), "need 22"},
      {"ipv6", b({5, 0, 0, 4}) + Buf(16, 0) + b({0, 80}), "done 22"},
      {"name length missing", b({5, 0, 0, 3}), "need 5"},
      {"empty name", b({5, 0, 0, 3, 0}), "need 7"},
      {"empty name, port", b({5, 0, 0, 3, 0, 0x1F, 0x90}), "done 7"},
      {"name", b({5, 0, 0, 3, 4}) + text("gw.x") + b({0, 80}), "done 11"},
      {"longest name", b({5, 0, 0, 3, 255}) + Buf(255, 'n') + b({0, 80}), "done 262"},
      {"version and reserved unchecked", b({0, 0, 0xFF, 1}), "need 10"},
      {"refused", b({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), "fail: upstream connect rejected: 5"},
      {"general failure", b({5, 1, 0, 1}), "fail: upstream connect rejected: 1"},
      {"rejected before the atyp is judged", b({5, 4, 0, 9}), "fail: upstream connect rejected: 4"},
      {"atyp 02", b({5, 0, 0, 2}), "fail: invalid upstream atyp: 2"},
      {"atyp 00", b({5, 0, 0, 0, 1, 2, 3}), "fail: invalid upstream atyp: 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parseConnectReply(c.in)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::infra::forwarding::codec::socks5
