/*
 * Forwards the public relay calls to whichever pump the build links, and holds two helpers that
 * end a socket gently or with a reset.
 */
#include "infra/forwarding/relay.h"

#include "infra/forwarding/relay_pump.h"

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

void closeWrite(tcp::socket& s) {
  boost::system::error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) s.close(ec);
}

void resetAndClose(tcp::socket& s) {
  if (!s.is_open()) return;
  boost::system::error_code ec;
  // Must precede close: zero linger is what turns the close into a reset.
  s.set_option(asio::socket_base::linger(true, 0), ec);
  s.close(ec);
}

asio::awaitable<void> copyStream(tcp::socket& from, tcp::socket& to, RelayCounters* counters) {
  // One way: the "down" direction of a pump whose client is `to`.
  return pump::runLinkedPump(to, from, counters, /*bothWays=*/false, RelayLimits{});
}

asio::awaitable<void> relay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters, RelayLimits limits) {
  return pump::runLinkedPump(client, upstream, counters, /*bothWays=*/true, limits);
}

// The sockets usually live inside *owner, so the references hold exactly until the pump destroys
// it.
void detachRelay(tcp::socket& client, tcp::socket& upstream, RelayCounters* counters,
                 std::unique_ptr<RelayOwner> owner, RelayLimits limits) {
  pump::detachLinkedPump(client, upstream, counters, std::move(owner), limits);
}

const char* relayPumpName() { return pump::kLinkedPumpName; }

}  // namespace ostrel::infra::forwarding
