#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <vector>

#include "load/modes.h"

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

int runFreePorts(const Args&, int count) {
  // All held at once so that no port is printed twice.
  asio::io_context io;
  std::vector<tcp::acceptor> held;
  for (int i = 0; i < count; ++i) {
    held.emplace_back(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::printf("%u\n", held.back().local_endpoint().port());
  }
  return 0;
}

}  // namespace ostrel::bench
