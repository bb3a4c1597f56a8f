#pragma once
// Local proxy ports: each speaks SOCKS5 (CONNECT, no authentication) and HTTP
// proxy on one port, told apart by the first byte, and relays every connection
// through the upstream dialer with the port's session.
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/wait_group.h"
#include "domain/forwarding/listener.h"
#include "infra/forwarding/io_pool.h"
#include "infra/forwarding/relay.h"
#include "infra/forwarding/socks5_dialer.h"

namespace ostrel::infra::forwarding::inline codec {
class HttpRequestReader;
}  // namespace ostrel::infra::forwarding::inline codec

namespace ostrel::infra::forwarding {

using domain::forwarding::ListenerStats;

// What a local port allows a client before it has a tunnel.
struct ListenerLimits {
  // From accept to a complete SOCKS5 or HTTP request; a client still silent
  // or half-way by then is closed.
  std::chrono::milliseconds handshake{std::chrono::seconds(10)};
  // Connections of one client address that have not finished their request.
  // Above any browser's burst; beyond it a connection is closed unread.
  size_t pendingPerClient = 256;
  RelayLimits relay;
};

class RuntimeListener final : public domain::forwarding::Listener {
 public:
  // Use ListenerFactory::StartRuntime.
  RuntimeListener(IoPool& pool, const UpstreamSOCKS5Dialer& dialer, std::string session, ListenerLimits limits);
  ~RuntimeListener() override;  // closes

  Result<void> Close() override;

  boost::asio::ip::tcp::endpoint localEndpoint() const { return endpoint_; }
  ListenerStats stats() const;
  ListenerStats Stats() const override { return stats(); }

 private:
  friend class ListenerFactory;
  struct Conn;

  Result<void> bind(const boost::asio::ip::tcp::endpoint& ep);
  void startServing();
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor& acceptor);
  // Each handshake ends before the relay starts, so an open tunnel keeps
  // nothing of it. They return the connected upstream socket when a tunnel is
  // to be relayed, nothing when the connection is done.
  using Upstream = std::optional<boost::asio::ip::tcp::socket>;
  boost::asio::awaitable<void> handleConn(std::shared_ptr<Conn> c);
  boost::asio::awaitable<Result<Upstream>> handleSOCKS5(Conn& c, class BufferedReader& reader);
  // The upstream connection for `target`, within the dial deadline.
  boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> dial(Conn& c, const std::string& target);
  boost::asio::awaitable<Result<Upstream>> handleHTTPProxy(Conn& c, BufferedReader& reader);
  boost::asio::awaitable<Result<void>> forwardRequest(Conn& c, BufferedReader& reader, HttpRequestReader& req,
                                                      boost::asio::ip::tcp::socket& upstream);
  struct TunnelOwner;
  bool trackConn(const std::shared_ptr<Conn>& c);
  void untrackConn(Conn* c);
  // Ends the handshake deadline and frees the connection's place among its
  // address's unfinished handshakes (trackConn takes one, or refuses).
  void handshakeDone(Conn& c);
  void releaseHandshakeSlot(Conn& c);  // under connMu_

  IoPool& pool_;
  const UpstreamSOCKS5Dialer& dialer_;
  const std::string session_;
  const ListenerLimits limits_;
  // One per I/O context, all on the same listening socket: a connection is
  // served on the context that accepted it, with no hand-over between threads.
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  boost::asio::ip::tcp::endpoint endpoint_;
  RelayCounters counters_;

  std::once_flag closeOnce_;
  Result<void> closeResult_;

  // Accept loops and connection handlers; Close waits for all of them.
  WaitGroup tasks_;
  mutable std::mutex connMu_;
  std::unordered_map<Conn*, std::shared_ptr<Conn>> conns_;
  uint64_t served_ = 0;    // connections accepted and handled
  bool closing_ = false;
  std::unordered_map<std::string, size_t> handshaking_;  // client address → unfinished handshakes
};

class ListenerFactory final : public domain::forwarding::ListenerFactory {
 public:
  ListenerFactory(IoPool& pool, const UpstreamSOCKS5Dialer& dialer, ListenerLimits limits = {})
      : pool_(pool), dialer_(dialer), limits_(limits) {}

  Result<std::unique_ptr<domain::forwarding::Listener>> Start(std::string_view bindIP, uint16_t port,
                                                              std::string_view session) override;
  Result<std::unique_ptr<RuntimeListener>> StartRuntime(std::string_view bindIP, uint16_t port,
                                                        std::string_view session);

 private:
  IoPool& pool_;
  const UpstreamSOCKS5Dialer& dialer_;
  const ListenerLimits limits_;
};

}  // namespace ostrel::infra::forwarding
