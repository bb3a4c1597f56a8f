#pragma once
// Opens the path to a target through the service's upstream SOCKS5 gateway,
// authenticating with a user name that carries the forward's session; or, when
// the session is itself the address of a SOCKS5 server, directly through it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::infra::forwarding {

struct GatewayCredentials {
  std::string user;
  std::string password;
};

// Yields the account's gateway user and password; empty parts with no error
// mean that none is available. Called concurrently; may block (it reads the
// credential store).
using CredentialProvider = std::function<Result<GatewayCredentials>(const Context&)>;

// "%s-zone-custom-session-%s" of the trimmed user and session; empty when
// either part is empty.
std::string buildUpstreamUsername(std::string_view user, std::string_view session);

// A session that is an IP literal with a port 1..65535, as canonical ip:port.
std::optional<std::string> parseSessionUpstreamAddress(std::string_view session);

// Immutable after construction and shared by every listener; Dial may run any
// number of times at once.
class UpstreamSOCKS5Dialer {
 public:
  UpstreamSOCKS5Dialer(std::string_view address, std::chrono::steady_clock::duration timeout,
                       CredentialProvider credentialProvider, std::string_view fallbackUsername,
                       std::string fallbackPassword);
  ~UpstreamSOCKS5Dialer();
  UpstreamSOCKS5Dialer(const UpstreamSOCKS5Dialer&) = delete;
  UpstreamSOCKS5Dialer& operator=(const UpstreamSOCKS5Dialer&) = delete;

  // Returns a socket on which the target's byte stream begins. `ctx` bounds the
  // whole dial: credential lookup, connect and the SOCKS5 exchange (the connect
  // alone is also bounded by the dialer's timeout). Must be awaited on the
  // executor (strand or one-thread context) that will own the returned socket. On failure nothing is left open.
  boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> Dial(Context ctx, std::string session,
                                                                    std::string target) const;

  Result<GatewayCredentials> resolveCredentials(const Context& ctx) const;

  const std::string& address() const { return address_; }

 private:
  boost::asio::awaitable<Result<GatewayCredentials>> lookupCredentials(const Context& ctx) const;

  std::string address_;
  std::chrono::steady_clock::duration timeout_;
  CredentialProvider credentialProvider_;
  std::string fallbackUsername_;
  std::string fallbackPassword_;
  // Credential lookups block (a D-Bus round trip), so they never run on an I/O thread.
  mutable boost::asio::thread_pool blocking_{2};
};

// Negotiates over a connected socket: method selection, then (unless direct)
// the username/password sub-negotiation.
boost::asio::awaitable<Result<void>> negotiate(boost::asio::ip::tcp::socket& sock, std::string_view user,
                                               std::string_view password, bool direct);
// Sends CONNECT for `target` and consumes the whole reply.
boost::asio::awaitable<Result<void>> connectTarget(boost::asio::ip::tcp::socket& sock, std::string_view target);

}  // namespace ostrel::infra::forwarding
