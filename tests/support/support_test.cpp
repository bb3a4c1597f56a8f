// The test peers themselves, on each system they are built for: arguments and
// environment reach a started program unchanged (on Windows through the
// platform's command-line quoting and UTF-16), its status and output come
// back, and the socket peers speak, reset and drop as the tests that use them
// expect.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/environment.h"
#include "platform/path_text.h"
#include "support/child_process.h"
#include "support/scripted_gateway.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace ostrel::testing {
namespace {

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (line.ends_with('\r')) line.pop_back();
    out.push_back(line);
    at = nl + 1;
  }
  return out;
}

// Arguments whose quoting goes wrong in the usual ways: blanks, quotes,
// backslashes before a quote or at the end, empty, text beyond ASCII.
const std::vector<std::string> kAwkwardArguments = {
    "plain", "", "two words", "tab\there", R"(C:\dir\file)", R"(C:\dir with space\)", R"(say "hi")",
    R"(a\"b)", R"(\\server\share\)", "trailing\\\\", "Zürich 東京", "-", "%PATH%", "a=b c"};

TEST(ChildProcess, ArgumentsArriveUnchanged) {
  std::vector<std::string> argv{ECHO_CHILD, "args"};
  argv.insert(argv.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  auto r = run(argv);
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> got;
  for (const auto& line : lines(r.out)) got.push_back(fromHex(line));
  EXPECT_EQ(got, kAwkwardArguments);
}

TEST(ChildProcess, ExtraEnvironmentReplacesTheTestsOwn) {
  platform::setEnv("OSTREL_SUPPORT_TEST_OWN", "own");
  platform::setEnv("OSTREL_SUPPORT_TEST_KEPT", "kept");
  const std::vector<std::string> extra{"OSTREL_SUPPORT_TEST_OWN=extra Zürich 東京", "OSTREL_SUPPORT_TEST_NEW=new"};
  struct Case {
    const char* name;
    std::string want;
  };
  for (const Case& c : {Case{"OSTREL_SUPPORT_TEST_OWN", "extra Zürich 東京"}, Case{"OSTREL_SUPPORT_TEST_NEW", "new"},
                        Case{"OSTREL_SUPPORT_TEST_KEPT", "kept"}}) {
    auto r = run({ECHO_CHILD, "env", c.name}, extra);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(fromHex(lines(r.out)[0]), c.want) << c.name;
  }
  platform::unsetEnv("OSTREL_SUPPORT_TEST_OWN");
  platform::unsetEnv("OSTREL_SUPPORT_TEST_KEPT");
}

TEST(ChildProcess, StatusOutputAndKill) {
  EXPECT_EQ(run({ECHO_CHILD, "exit", "7"}).status, 7);
  EXPECT_EQ(run({ECHO_CHILD, "exit", "0"}).status, 0);
  EXPECT_EQ(run({"ostrel-no-such-program"}).status, -1);

  ChildProcess waiting({ECHO_CHILD, "wait"}, ChildProcess::PipedOutput{});
  ASSERT_TRUE(waiting.started());
  EXPECT_EQ(waiting.readLine(), "waiting");
  waiting.kill();
  EXPECT_EQ(waiting.wait(), 137);
  EXPECT_EQ(waiting.readLine(), std::nullopt);
}

TEST(ChildProcess, OutputGoesToTheLogFile) {
  TempDir dir("", "support-test-");
  const std::string log = dir.file("child log ü.txt");
  {
    ChildProcess child({ECHO_CHILD, "args", "logged"}, {}, log);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
  }
  std::ifstream in(platform::pathFromUtf8(log), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(lines(text), std::vector<std::string>{"6c6f67676564"});
}

std::string bytes(std::initializer_list<int> b) {
  std::string out;
  for (int c : b) out += static_cast<char>(c);
  return out;
}

// Greeting, username/password and CONNECT 192.0.2.1:80, as a client sends them.
const std::string kGreeting = bytes({5, 1, 2});
const std::string kAuth = bytes({1, 4}) + "user" + bytes({4}) + "pass";
const std::string kConnect = bytes({5, 1, 0, 1, 192, 0, 2, 1, 0, 80});

// Through to the target, with the replies the default script sends.
void handshake(TcpClient& c) {
  c.send(kGreeting);
  EXPECT_EQ(c.recvN(2), bytes({5, 2}));
  c.send(kAuth);
  EXPECT_EQ(c.recvN(2), bytes({1, 0}));
  c.send(kConnect);
  EXPECT_EQ(c.recvN(10).size(), 10u);
}

TEST(ScriptedGateway, SeesTheHandshakeAndEchoes) {
  ScriptedGateway gw({});
  TcpClient c("127.0.0.1", gw.port());
  ASSERT_TRUE(c.connected());
  handshake(c);
  c.send("hello");
  EXPECT_EQ(c.recvN(5), "hello");
  c.shutdownWrite();
  EXPECT_TRUE(c.closedByPeer());
  auto seen = gw.waitSeen(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].greeting, kGreeting);
  EXPECT_EQ(seen[0].auth, kAuth);
  EXPECT_EQ(seen[0].connect, kConnect);
  EXPECT_EQ(seen[0].afterConnect, "hello");
  EXPECT_FALSE(seen[0].resetByPeer);
}

// Under wine a close with linger 0 ends a connection now and then with an
// orderly end instead of a reset, and a reset that follows data may read as
// the end of the stream; even five tries failed now and then under load. So
// the case runs where resets are reported reliably (Linux; Windows itself),
// and is skipped under wine with the reason printed.
TEST(ScriptedGateway, ResetsAreSeenOnBothSides) {
  if (runningUnderWine()) GTEST_SKIP() << "wine does not report resets reliably";
  auto gatewayResets = [] {
    ScriptedGateway::Script script;
    script.target = ScriptedGateway::Target::SendThenReset;
    script.payload = "bye";
    ScriptedGateway resetting(script);
    TcpClient c("127.0.0.1", resetting.port());
    handshake(c);
    // What was sent just before the reset may be dropped with it.
    bool reset = false;
    c.recvAll(&reset);
    return reset;
  };
  auto clientResets = [] {
    ScriptedGateway echo({});
    TcpClient c("127.0.0.1", echo.port());
    handshake(c);
    c.send("x");
    EXPECT_EQ(c.recvN(1), "x");
    c.resetClose();
    auto seen = echo.waitSeen(1);
    return seen.size() == 1 && seen[0].resetByPeer;
  };
  EXPECT_TRUE(gatewayResets()) << "the client did not see the gateway's reset";
  EXPECT_TRUE(clientResets()) << "the gateway did not see the client's reset";
}

// A held connection stays open (the client's short receive time-out passes
// with nothing) until the gateway drops it.
TEST(ScriptedGateway, HoldsUntilDropped) {
  ScriptedGateway::Script script;
  script.target = ScriptedGateway::Target::Hold;
  ScriptedGateway gw(script);
  TcpClient c("127.0.0.1", gw.port(), 100);
  handshake(c);
  c.shutdownWrite();
  EXPECT_FALSE(c.closedByPeer());
  gw.dropAll();
  EXPECT_EQ(gw.waitSeen(1).size(), 1u);
  TcpClient fresh("127.0.0.1", gw.port());
  EXPECT_TRUE(fresh.connected()) << "the gateway goes on accepting";
}

}  // namespace
}  // namespace ostrel::testing
