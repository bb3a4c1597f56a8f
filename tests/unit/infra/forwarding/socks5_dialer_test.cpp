// The upstream dialer against a scripted gateway: what goes on the wire, which
// credentials are used, and every failure text that reaches the caller.
#include "infra/forwarding/socks5_dialer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/run_coro.h"
#include "support/scripted_gateway.h"

namespace ostrel::infra::forwarding {
namespace {

using testing::LogCapture;
using testing::ScriptedGateway;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

// Takes ints so that 0xff and 0 can be listed without a cast at each use. The string is built byte
// by byte, so zero bytes stay in it, where building from a C string would stop at the first one.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// The returned provider holds its own copies of the user and password but only the bare pointer
// `calls`, so the counter must outlive every dialer that uses it. With a null pointer nothing is
// counted.
CredentialProvider fixedCredentials(std::string user, std::string password, std::atomic<int>* calls = nullptr) {
  return [=](const Context&) -> Result<GatewayCredentials> {
    if (calls) ++*calls;
    return GatewayCredentials{user, password};
  };
}

// Holds the pool the dials run on and turns each result into plain text, so a test can compare
// success and failure with one EXPECT_EQ. GoogleTest builds a new fixture, and so a new pool, for
// each TEST_F.
class DialerTest : public ::testing::Test {
 protected:
  // Dials and returns the error text, or "" on success (the socket is closed).
  std::string dial(const UpstreamSOCKS5Dialer& d, std::string session, std::string target,
                   Context ctx = Context::background()) {
    // The lambda captures by reference, which works because the result is taken here, before the
    // parameters go out of scope.
    auto r = testing::runOnStrand(pool_, [&](auto) { return d.Dial(ctx, session, target); });
    return r ? std::string() : r.error().message();
  }
  IoPool pool_{2};
};

// Follows one dial through greeting, user/password and CONNECT, byte by byte. The spaces around
// the address, user and session must be gone from both the wire and the log.
TEST_F(DialerTest, GatewayExchangeCarriesSessionInUserName) {
  ScriptedGateway gw({});
  UpstreamSOCKS5Dialer d(" " + gw.address() + " ", 8s, fixedCredentials(" u ", "pw"), "", "");
  LogCapture logs;
  EXPECT_EQ(dial(d, " s ", "192.0.2.7:443"), "");
  auto seen = gw.waitSeen(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].greeting, bytes({5, 1, 2}));
  // The user/password message is version 1, then each field behind a length byte. "u", the 21
  // characters of "-zone-custom-session-" and "s" make 23, and "pw" makes 2.
  EXPECT_EQ(seen[0].auth, bytes({1, 23}) + "u-zone-custom-session-s" + bytes({2}) + "pw");
  // Version 5, command 1 (CONNECT), a reserved zero, address type 1 and four address bytes. The
  // port goes high byte first: 1 * 256 + 187 = 443.
  EXPECT_EQ(seen[0].connect, bytes({5, 1, 0, 1, 192, 0, 2, 7, 1, 187}));
  EXPECT_NE(logs.joined().find("[forwarding] upstream relay: socks5://u-zone-custom-session-s:{{password}}@" +
                               gw.address()),
            std::string::npos)
      << logs.joined();
  // Works as a check because the placeholder {{password}} does not itself contain the letters
  // "pw".
  EXPECT_EQ(logs.joined().find("pw"), std::string::npos) << "password logged";
}

// An IPv6 literal goes out as type 4 with 16 bytes, and a name as type 3 behind its length, 11 for
// example.org. An IPv4-mapped IPv6 literal is sent as plain IPv4, type 1 with 4 bytes.
TEST_F(DialerTest, TargetsAreEncodedByKind) {
  struct Case {
    std::string target;
    std::string wire;
    // True only for the name, which is passed on unresolved. The literals must not produce the log
    // line, so the test compares in both directions.
    bool remoteDnsLine;
  };
  const Case cases[] = {
      {"[2001:db8::1]:443", bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 187}), false},
      {"[::ffff:10.0.0.1]:80", bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80}), false},
      {"example.org:80", bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({0, 80}), true},
  };
  for (const auto& c : cases) {
    ScriptedGateway gw({});
    UpstreamSOCKS5Dialer d(gw.address(), 8s, fixedCredentials("u", "pw"), "", "");
    LogCapture logs;
    EXPECT_EQ(dial(d, "s", c.target), "") << c.target;
    ASSERT_EQ(gw.waitSeen(1).size(), 1u);
    EXPECT_EQ(gw.waitSeen(1)[0].connect, c.wire) << c.target;
    bool logged = logs.joined().find("[forwarding] remote dns via upstream socks5 for host=example.org") !=
                  std::string::npos;
    EXPECT_EQ(logged, c.remoteDnsLine) << c.target;
  }
}

// Each row spoils one step of the exchange, and the steps before it answer well. The number in an
// error text is the offending reply byte in decimal, so 0xff is reported as 255.
TEST_F(DialerTest, GatewayAnswersThatFailTheDial) {
  struct Case {
    const char* name;
    ScriptedGateway::Script script;
    std::string error;
  };
  // Takes the three replies in the order the gateway sends them. Replies after the spoiled one are
  // filled in but play no part in the expected error.
  auto script = [](std::string method, std::string auth, std::string connect) {
    ScriptedGateway::Script s;
    s.target = ScriptedGateway::Target::Close;
    s.methodReply = std::move(method);
    s.authReply = std::move(auth);
    s.connectReply = std::move(connect);
    return s;
  };
  // A whole successful CONNECT reply for an IPv4 bound address: four header bytes, four address
  // bytes and two port bytes. The "closed mid-reply" row sends only 5 of these 10, hence its EOF.
  const std::string ok10 = bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  const Case cases[] = {
      {"method refused", script(bytes({5, 0xff}), bytes({1, 0}), ok10), "upstream socks auth method rejected: 255"},
      {"no-auth offered back", script(bytes({5, 0}), bytes({1, 0}), ok10), "upstream socks auth method rejected: 0"},
      {"auth failed", script(bytes({5, 2}), bytes({1, 1}), ok10), "upstream socks auth failed: 1"},
      {"connect refused", script(bytes({5, 2}), bytes({1, 0}), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})),
       "upstream connect rejected: 5"},
      {"unknown bound atyp", script(bytes({5, 2}), bytes({1, 0}), bytes({5, 0, 0, 9, 0, 0})),
       "invalid upstream atyp: 9"},
      {"closed mid-reply", script(bytes({5, 2}), bytes({1, 0}), bytes({5, 0, 0, 1, 0})), "EOF"},
  };
  for (const auto& c : cases) {
    ScriptedGateway gw(c.script);
    UpstreamSOCKS5Dialer d(gw.address(), 8s, fixedCredentials("u", "pw"), "", "");
    EXPECT_EQ(dial(d, "s", "192.0.2.7:443"), c.error) << c.name;
  }
}

// A type 3 bound address carries its own length, here 0, so the two port bytes (0x1f90 = 8080)
// follow at once. The dialer must take an empty name as valid and not as a broken reply.
TEST_F(DialerTest, BoundNameOfLengthZeroIsAccepted) {
  ScriptedGateway::Script s;
  s.connectReply = bytes({5, 0, 0, 3, 0, 0x1f, 0x90});
  ScriptedGateway gw(s);
  UpstreamSOCKS5Dialer d(gw.address(), 8s, fixedCredentials("u", "pw"), "", "");
  EXPECT_EQ(dial(d, "s", "192.0.2.7:443"), "");
}

// A session that is itself an IP address and port names the gateway to dial. The configured
// address may then be empty, and the credential provider is not asked.
TEST_F(DialerTest, DirectSessionOffersNoAuthAndLooksUpNothing) {
  ScriptedGateway::Script s;
  s.methodReply = bytes({5, 0});
  ScriptedGateway direct(s);
  std::atomic<int> calls{0};
  UpstreamSOCKS5Dialer d("", 8s, fixedCredentials("u", "pw", &calls), "", "");
  LogCapture logs;
  EXPECT_EQ(dial(d, direct.address(), "192.0.2.7:443"), "");
  EXPECT_EQ(calls.load(), 0);
  ASSERT_EQ(direct.waitSeen(1).size(), 1u);
  // One method on offer, 0 for no authentication, where a dial with credentials offers only 2.
  EXPECT_EQ(direct.waitSeen(1)[0].greeting, bytes({5, 1, 0}));
  EXPECT_EQ(direct.waitSeen(1)[0].auth, "");
  EXPECT_NE(logs.joined().find("[forwarding] upstream relay direct: socks5://" + direct.address()), std::string::npos);

  // Method 2 is what a dial with credentials wants, but here it was not offered, so it is refused
  // with a text of its own that says no-auth.
  ScriptedGateway::Script refusing;
  refusing.methodReply = bytes({5, 2});
  ScriptedGateway picky(refusing);
  EXPECT_EQ(dial(d, picky.address(), "192.0.2.7:443"), "upstream socks no-auth method rejected: 2");
}

TEST_F(DialerTest, DirectSessionOverIPv6) {
  ScriptedGateway::Script s;
  s.methodReply = bytes({5, 0});
  ScriptedGateway direct(s, /*ipv6=*/true);
  // A null provider is enough, since a direct session needs no credentials.
  UpstreamSOCKS5Dialer d("", 8s, nullptr, "", "");
  EXPECT_EQ(dial(d, "[::1]:" + std::to_string(direct.port()), "192.0.2.7:443"), "");
  EXPECT_EQ(direct.accepted(), 1u);
}

// Covers where the credentials come from and what counts as missing. The fallback replaces a
// failing provider, and the provider's own error surfaces only when there is no fallback. User
// names are trimmed. A password is sent as it stands, spaces included, but one made up only of
// spaces counts as absent.
TEST_F(DialerTest, CredentialRules) {
  struct Case {
    const char* name;
    CredentialProvider provider;
    std::string fallbackUser;
    std::string fallbackPassword;
    std::string session;
    std::string error;         // "" = dial succeeds
    std::string authOnWire;    // checked when the dial succeeds
    std::string logFragment;
  };
  auto failing = [](const Context&) -> Result<GatewayCredentials> { return Error("keyring locked"); };
  // Lengths on the wire: "fb" + 21 + "s" is 24, and " p w " keeps its 5 bytes. In the last row 240
  // + 21 + 1 = 262 is more than one length byte can hold (255).
  const Case cases[] = {
      {"provider error, fallback used", failing, " fb ", " p w ", "s", "",
       bytes({1, 24}) + "fb-zone-custom-session-s" + bytes({5}) + " p w ", ""},
      {"provider error, no fallback", failing, "", "", "s", "keyring locked", "",
       "[forwarding] upstream relay (credentials unavailable): socks5://{{username}}-zone-custom-session-s:{{password}}@"},
      {"provider empty, blank fallback password", fixedCredentials("u", " "), "fb", "   ", "s",
       "upstream credentials are unavailable", "", ""},
      {"no provider at all", nullptr, "", "", "s", "upstream credentials are unavailable", "", ""},
      {"empty session", fixedCredentials("u", "pw"), "", "", "  ", "upstream auth credentials are empty", "",
       "[forwarding] upstream relay (invalid credentials): socks5://{{username}}-zone-custom-session-:{{password}}@"},
      {"user name too long", fixedCredentials(std::string(240, 'u'), "pw"), "", "", "s",
       "upstream auth credentials too long", "", ""},
  };
  for (const auto& c : cases) {
    ScriptedGateway gw({});
    UpstreamSOCKS5Dialer d(gw.address(), 8s, c.provider, c.fallbackUser, c.fallbackPassword);
    LogCapture logs;
    EXPECT_EQ(dial(d, c.session, "192.0.2.7:443"), c.error) << c.name;
    if (c.error.empty()) {
      ASSERT_EQ(gw.waitSeen(1).size(), 1u) << c.name;
      EXPECT_EQ(gw.waitSeen(1)[0].auth, c.authOnWire) << c.name;
    }
    // The gateway did see a connection, but not even the greeting came over it: the length check
    // runs before the first write.
    if (c.error == "upstream auth credentials too long") {
      auto seen = gw.waitSeen(1);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].greeting, "") << "sent before checking lengths";
    }
    if (!c.logFragment.empty()) {
      EXPECT_NE(logs.joined().find(c.logFragment), std::string::npos) << logs.joined();
    }
  }
}

// An address of spaces counts as empty. The zero count pins the order: the address is checked
// before the provider is called.
TEST_F(DialerTest, NoGatewayFailsBeforeAskingForCredentials) {
  std::atomic<int> calls{0};
  UpstreamSOCKS5Dialer d("  ", 8s, fixedCredentials("u", "pw", &calls), "", "");
  EXPECT_EQ(dial(d, "s", "192.0.2.7:443"), "upstream address is empty");
  EXPECT_EQ(calls.load(), 0);
}

// The length of a host name travels in one byte, so 255 characters still dial and 256 do not.
// Ports must lie in 1 to 65535.
TEST_F(DialerTest, BadTargetsFailAfterNegotiation) {
  const std::pair<std::string, std::string> cases[] = {
      {"192.0.2.7:0", "invalid target port: 0"},
      {"192.0.2.7:70000", "invalid target port: 70000"},
      {std::string(255, 'a') + ":80", ""},
      {std::string(256, 'a') + ":80", "target host too long"},
  };
  for (const auto& [target, error] : cases) {
    ScriptedGateway gw({});
    UpstreamSOCKS5Dialer d(gw.address(), 8s, fixedCredentials("u", "pw"), "", "");
    // Prints the target's size, since the long names would swamp the message.
    EXPECT_EQ(dial(d, "s", target), error) << target.size();
  }
}

TEST_F(DialerTest, ContextBoundsASilentGateway) {
  ScriptedGateway::Script s;
  s.silentAfterAccept = true;
  ScriptedGateway gw(s);
  UpstreamSOCKS5Dialer d(gw.address(), 8s, fixedCredentials("u", "pw"), "", "");
  // Far shorter than the dialer's own 8s, so the error must come from the context.
  auto ctx = Context::withTimeout(Context::background(), 200ms);
  EXPECT_EQ(dial(d, "s", "192.0.2.7:443", ctx), "context deadline exceeded");

  // Cancellation from another thread ends a dial waiting for the CONNECT reply.
  ScriptedGateway::Script holding;
  holding.connectReply = "";
  ScriptedGateway held(holding);
  UpstreamSOCKS5Dialer d2(held.address(), 8s, fixedCredentials("u", "pw"), "", "");
  auto cancellable = Context::withCancel(Context::background());
  // Declared after `held` and `cancellable`, so it is destroyed, and thereby joined, before the
  // objects it refers to.
  std::jthread canceller([&] {
    while (held.accepted() == 0) std::this_thread::sleep_for(5ms);
    // A margin for the dial to get from the accepted connection to its wait for the reply.
    std::this_thread::sleep_for(50ms);
    cancellable.cancel();
  });
  EXPECT_EQ(dial(d2, "s", "192.0.2.7:443", cancellable), "context canceled");
}

TEST_F(DialerTest, ConnectFailureIsReported) {
  // Stays in scope for the whole test, as the dial needs the port to go on refusing.
  const testing::RefusingPort refusing;
  const auto port = refusing.port();
  UpstreamSOCKS5Dialer d("127.0.0.1:" + std::to_string(port), 8s, fixedCredentials("u", "pw"), "", "");
  EXPECT_EQ(dial(d, "s", "192.0.2.7:443"),
            "dial tcp 127.0.0.1:" + std::to_string(port) + ": connection refused");
}

// A null `want` means the session is not an address. Accepted ones come back in canonical form:
// trimmed, zero groups shortened, and an IPv4-mapped address as plain IPv4, so one gateway has one
// spelling.
TEST(SessionAddress, OnlyIPLiteralsWithAPortAreDirect) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.5:1080", "10.0.0.5:1080"},
      {" [2001:db8::1]:1080 ", "[2001:db8::1]:1080"},
      {"[::ffff:10.0.0.5]:1080", "10.0.0.5:1080"},
      {"[2001:0db8:0:0::1]:1080", "[2001:db8::1]:1080"},
      {"sess-token", nullptr},
      {"host.example:1080", nullptr},
      {"10.0.0.5:0", nullptr},
      {"10.0.0.5:65536", nullptr},
      {"::1", nullptr},
      {"", nullptr},
  };
  for (auto [in, want] : cases) {
    auto got = parseSessionUpstreamAddress(in);
    if (want == nullptr) {
      EXPECT_FALSE(got.has_value()) << in;
    } else {
      EXPECT_EQ(got.value_or("<none>"), want) << in;
    }
  }
}

// If either part is blank after trimming, the whole name is empty. That gives callers a single
// value to test for, and not a name with a gap in it.
TEST(UpstreamUsername, JoinsTrimmedPartsOrIsEmpty) {
  EXPECT_EQ(buildUpstreamUsername(" u ", " s "), "u-zone-custom-session-s");
  EXPECT_EQ(buildUpstreamUsername("", "s"), "");
  EXPECT_EQ(buildUpstreamUsername("u", " "), "");
}

}  // namespace
}  // namespace ostrel::infra::forwarding
