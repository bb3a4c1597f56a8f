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
// get it and keep that later connection open; so programs are started with an
// explicit handle list, which this test's launch does as the program's does,
// and the child is started while such a socket waits.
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

namespace ostrel::infra::forwarding {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

struct SocketHandle {
  SOCKET handle;
  bool inheritable;
  bool listening;
  bool exclusiveAddress;
};

// Every socket handle of this process. Handle values are multiples of four;
// anything that answers SO_TYPE is a socket.
std::vector<SocketHandle> socketsOfThisProcess() {
  std::vector<SocketHandle> out;
  for (uintptr_t value = 4; value < (1u << 16); value += 4) {
    const auto s = static_cast<SOCKET>(value);
    int type = 0;
    int len = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) != 0) continue;
    DWORD flags = 0;
    ::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags);
    BOOL listening = FALSE;
    BOOL exclusive = FALSE;
    len = sizeof listening;
    ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &len);
    len = sizeof exclusive;
    ::getsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &len);
    out.push_back({s, (flags & HANDLE_FLAG_INHERIT) != 0, listening != FALSE, exclusive != FALSE});
  }
  return out;
}

// Starts hold_child.exe (built beside this test) the way the program starts
// others: inheritance limited to an explicit list (its standard handles, on
// NUL). Killed when the object goes.
class Child {
 public:
  Child() {
    wchar_t self[MAX_PATH];
    const std::wstring path(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    std::wstring line = L"\"" + path.substr(0, path.find_last_of(L"\\/") + 1) + L"hold_child.exe\"";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    nul_ = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (nul_ == INVALID_HANDLE_VALUE || ::InitializeProcThreadAttributeList(attrs, 1, 0, &size) == 0) return;
    ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul_, sizeof nul_, nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = nul_;
    si.lpAttributeList = attrs;
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                &si.StartupInfo, &pi_) != 0;
    ::DeleteProcThreadAttributeList(attrs);
  }
  ~Child() {
    if (started_) {
      ::TerminateProcess(pi_.hProcess, 0);
      ::WaitForSingleObject(pi_.hProcess, 10000);
      ::CloseHandle(pi_.hThread);
      ::CloseHandle(pi_.hProcess);
    }
    if (nul_ != INVALID_HANDLE_VALUE) ::CloseHandle(nul_);
  }
  bool started() const { return started_; }

 private:
  HANDLE nul_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

bool bound(SOCKET s) {
  sockaddr_storage at{};
  int len = sizeof at;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &len) == 0 &&
         reinterpret_cast<const sockaddr_in&>(at).sin_port != 0;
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
  // Started while the listener's next connection has its socket waiting.
  Child child;
  ASSERT_TRUE(child.started()) << ::GetLastError();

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

  const std::set<SOCKET> ours{client.native_handle(), gateway.native_handle(), atGateway.native_handle()};
  size_t engine = 0;
  size_t listening = 0;
  for (const auto& s : socketsOfThisProcess()) {
    // The test's own, and the one Asio keeps for the next accept (unbound).
    if (ours.contains(s.handle) || !bound(s.handle)) continue;
    ++engine;
    EXPECT_FALSE(s.inheritable) << "socket " << s.handle << " is inheritable";
    if (s.listening) {
      ++listening;
      EXPECT_TRUE(s.exclusiveAddress) << "listening socket " << s.handle << " lacks SO_EXCLUSIVEADDRUSE";
    }
  }
  EXPECT_GE(engine, 3u);
  EXPECT_EQ(listening, 1u);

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
