// Addresses through Asio's endpoints, and the loops over partial sends, so
// only the calls themselves differ between the systems.
#include "support/socket_ops.h"

#include <boost/asio/ip/tcp.hpp>

#include "support/socket_ops_os.h"

namespace ostrel::testing::sock {

namespace asio = boost::asio;
using asio::ip::tcp;

// The error_code overload turns malformed address text into kNone instead of an exception. The
// parsed address decides the socket's family.
Handle connectTo(const std::string& ip, uint16_t port) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(ip, ec);
  if (ec) return kNone;
  const tcp::endpoint to(address, port);
  const Handle h = os::openStream(to.protocol().family());
  if (h != kNone && !os::connectTo(h, to.data(), to.size())) {
    closeHandle(h);
    return kNone;
  }
  return h;
}

Handle listenOnLoopback(bool ipv6, uint16_t& port) {
  tcp::endpoint at(ipv6 ? asio::ip::address(asio::ip::address_v6::loopback())
                        : asio::ip::address(asio::ip::address_v4::loopback()),
                   0);
  const Handle h = os::openStream(at.protocol().family());
  if (h == kNone) return kNone;
  // Port 0 lets the system choose, so the bound address is read back. The endpoint offers its full
  // capacity as room, then resize() sets the length actually written, and only then is port()
  // read.
  size_t size = at.capacity();
  if (!os::bindAndListen(h, at.data(), at.size()) || !os::localAddress(h, at.data(), size)) {
    closeHandle(h);
    return kNone;
  }
  at.resize(size);
  port = at.port();
  return h;
}

// A failure is not reported; callers notice it, if at all, through a later receive.
void sendAll(Handle h, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const long r = os::sendSome(h, bytes.data() + off, bytes.size() - off);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

}  // namespace ostrel::testing::sock
