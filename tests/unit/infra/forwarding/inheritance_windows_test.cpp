// A program started by us (a browser, the updater) must not inherit the
// engine's sockets: an inherited listening socket would keep a released
// forward's port taken, an inherited connection would keep a tunnel open.
//
// Wine's sockets sit on Linux sockets, whose own rules stop a second bind to a
// port that is taken anyway, so a bind test alone would pass without
// SO_EXCLUSIVEADDRUSE; the option is read back instead.
//
// Every socket the engine opens, accepts or dials is made not inheritable at
// once. One socket is out of its reach: for each accept it has posted, Asio
// opens the socket the next connection will arrive on, inheritable, before
// the connection exists. A child started with plain handle inheritance would
// get it and keep that later connection open; so the program's launcher
// passes an explicit handle list, and the child here is started by it while
// such a socket waits.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <set>
#include <vector>

#include "infra/forwarding/io_pool.h"
#include "infra/forwarding/listener.h"
#include "infra/forwarding/socks5_dialer.h"
#include "platform/process.h"
#include "platform/path_text.h"
#include "platform/this_process.h"
#include "support/tcp_client.h"

namespace ostrel::infra::forwarding {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Built beside this test (empty if this test's own path is unknown).
std::string holdChildExe() {
  const auto self = platform::currentExecutablePath();
  return self ? platform::utf8Of(platform::pathFromUtf8(*self).replace_filename("hold_child.exe")) : "";
}

TEST(SocketInheritance, EngineSocketsStayWithUsAndTheListenerOwnsItsPortAlone) {
  asio::io_context io;
  // A gateway that accepts and stays silent, so the dialled socket stays open.
  tcp::acceptor gateway(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  IoPool pool(1);
  UpstreamSOCKS5Dialer dialer("127.0.0.1:" + std::to_string(gateway.local_endpoint().port()), 8s,
                              [](const Context&) -> Result<GatewayCredentials> { return GatewayCredentials{"u", "pw"}; },
                              "", "");
  ListenerFactory factory(pool, dialer, {});
  auto listener = factory.StartRuntime("127.0.0.1", 0, "sess");
  ASSERT_TRUE(listener) << listener.error().message();
  const uint16_t port = (*listener)->localEndpoint().port();
  // Started by the program's own launcher while the listener's next
  // connection has its socket waiting.
  auto child = platform::startProcess(holdChildExe(), {});
  ASSERT_TRUE(child) << child.error().message();
  struct Ender {
    std::shared_ptr<platform::ChildProcess> p;
    ~Ender() {
      p->kill();
      (void)p->wait();
    }
  } ender{*child};

  // A client in the middle of a CONNECT: the engine holds the listening, the
  // accepted and the dialled socket.
  tcp::socket client(io);
  client.connect({asio::ip::address_v4::loopback(), port});
  asio::write(client, asio::buffer(std::string("\x05\x01\x00", 3)));
  std::string answer(2, '\0');
  asio::read(client, asio::buffer(answer));
  asio::write(client, asio::buffer(std::string("\x05\x01\x00\x01\xc0\x00\x02\x01\x00\x50", 10)));
  tcp::socket atGateway(io);
  gateway.accept(atGateway);

  const std::set<std::intptr_t> ours{static_cast<std::intptr_t>(client.native_handle()),
                                     static_cast<std::intptr_t>(gateway.native_handle()),
                                     static_cast<std::intptr_t>(atGateway.native_handle())};
  for (const auto s : testing::inheritableSockets()) {
    if (!ours.contains(s)) ADD_FAILURE() << "socket " << s << " is inheritable";
  }
  size_t listening = 0;
  for (const auto handle : testing::openSockets()) {
    const auto s = static_cast<SOCKET>(handle);
    BOOL on = FALSE;
    int len = sizeof on;
    if (ours.contains(handle) || ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&on), &len) != 0 ||
        on == FALSE) {
      continue;
    }
    ++listening;
    BOOL exclusive = FALSE;
    len = sizeof exclusive;
    ::getsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &len);
    EXPECT_TRUE(exclusive) << "listening socket " << handle << " lacks SO_EXCLUSIVEADDRUSE";
  }
  EXPECT_EQ(listening, 1u);
  EXPECT_GE(testing::openSocketCount(), ours.size() + 3) << "the listening, the accepted and the dialled socket";

  // Closing the forward ends everything of it, though the child lives on. A
  // connection an inheriting child held would never end: the reads give up
  // after 10 s instead of hanging the test.
  for (auto* s : {&client, &atGateway}) {
    const DWORD guard = 10000;
    ::setsockopt(s->native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guard), sizeof guard);
  }
  ASSERT_TRUE((*listener)->Close());
  boost::system::error_code ec;
  std::string rest;
  asio::read(client, asio::dynamic_buffer(rest), ec);
  EXPECT_EQ(ec, asio::error::eof) << "the accepted connection lives on: " << ec.message();
  asio::read(atGateway, asio::dynamic_buffer(rest), ec);
  EXPECT_EQ(ec, asio::error::eof) << "the dialled connection lives on: " << ec.message();
  // The port is free again: no one accepts on it, and it can be bound alone.
  tcp::socket late(io);
  late.connect({asio::ip::address_v4::loopback(), port}, ec);
  EXPECT_TRUE(ec) << "something still accepts on the released port";
  tcp::acceptor again(io);
  again.open(tcp::v4());
  again.bind({asio::ip::address_v4::loopback(), port}, ec);
  EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace ostrel::infra::forwarding
