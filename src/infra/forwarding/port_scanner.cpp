#include "infra/forwarding/port_scanner.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/socket_handle.h"

namespace ostrel::infra::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Binds and listens like a forward's listener does (same socket options),
// then closes at once.
bool canListen(asio::io_context& io, const tcp::endpoint& ep) {
  tcp::acceptor probe(io);
  boost::system::error_code ec;
  probe.open(ep.protocol(), ec);
  if (ec) return false;
  platform::makeNotInheritable(probe.native_handle());
  if (platform::setExclusiveAddress(probe.native_handle())) return false;
  probe.bind(ep, ec);
  if (!ec) probe.listen(1, ec);
  return !ec;
}

}  // namespace

Result<std::vector<int64_t>> PortScanner::ScanAvailable(const Context& ctx, std::string_view host, int64_t start,
                                                        int64_t end) {
  if (start <= 0 || end <= 0) return errorf("invalid port range: {}-{}", start, end);
  std::vector<int64_t> free;
  if (end < start) return free;
  std::string h(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(h, ec);
  if (ec) return free;  // no port of an address that is not one is free
  asio::io_context io;  // never run: the probes only bind
  for (int64_t port = start; port <= end && port <= 65535; ++port) {
    if (auto e = ctx.err()) return *e;
    if (canListen(io, tcp::endpoint(ip, static_cast<uint16_t>(port)))) free.push_back(port);
  }
  return free;
}

}  // namespace ostrel::infra::forwarding
