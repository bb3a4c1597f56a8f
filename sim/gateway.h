#pragma once
// The service's SOCKS5 gateway (RFC 1928 CONNECT with RFC 1929
// username/password): accepts "<user>-zone-custom-session-<session>" with the
// account's gateway password for sessions the account holds, connects to the
// requested target itself and relays. Each tunnel is one coroutine on its own
// I/O context; once relaying, it holds its two sockets and nothing else.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infra/forwarding/io_pool.h"
#include "sim_state.h"

namespace ostrel::infra::forwarding {
class BufferedReader;
}

namespace ostrel::sim {

enum class GatewayMode {
  Normal,
  Silent,  // accepts connections and never answers
  Refuse,  // not listening: connections are refused
  Reject,  // authenticates, then answers every CONNECT with "connection refused"
};
std::optional<GatewayMode> parseGatewayMode(std::string_view name);
std::string_view gatewayModeName(GatewayMode m);

struct GatewayAuth {
  std::string user;
  std::string password;
  bool open = false;  // any user name and password; the session is taken from the name
};

class Gateway {
 public:
  // Listens on the pool's first context; each connection lives on the next one in turn.
  Gateway(infra::forwarding::IoPool& pool, SimState& state, GatewayAuth auth, GatewayMode mode);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Binds and starts accepting (unless the mode is Refuse). Call once.
  Result<boost::asio::ip::tcp::endpoint> listen(const boost::asio::ip::tcp::endpoint& ep);
  // Thread-safe; leaving Refuse listens again on the same endpoint.
  void setMode(GatewayMode m);
  GatewayMode mode() const { return mode_.load(); }

 private:
  using Socket = boost::asio::ip::tcp::socket;

  Result<void> openAcceptor();
  void closeAcceptor();
  boost::asio::awaitable<void> acceptLoop();
  boost::asio::awaitable<void> serveClient(Socket client);
  boost::asio::awaitable<void> swallow(Socket& client);
  boost::asio::awaitable<std::optional<Socket>> openTunnel(Socket& client);
  boost::asio::awaitable<Result<Socket>> handshake(Socket& client, infra::forwarding::BufferedReader& reader,
                                                   Socket*& dialing);
  boost::asio::awaitable<Result<std::string>> authenticate(Socket& client, infra::forwarding::BufferedReader& reader);
  boost::asio::awaitable<Result<std::string>> readTarget(Socket& client, infra::forwarding::BufferedReader& reader);
  bool accepts(std::string_view user, std::string_view password, std::string& session) const;

  infra::forwarding::IoPool& pool_;
  SimState& state_;
  const GatewayAuth auth_;
  std::atomic<GatewayMode> mode_;
  boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_;
  boost::asio::ip::tcp::acceptor acceptor_;  // touched only on acceptStrand_
  boost::asio::ip::tcp::endpoint endpoint_;
};

}  // namespace ostrel::sim
