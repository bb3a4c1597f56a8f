/*
 * Converts between address text and TCP endpoints, turning each parse failure into an exception
 * that quotes the input.
 */
#include "support/endpoint.h"

#include <stdexcept>
#include <string>

#include "common/strings.h"

namespace ostrel::bench {

boost::asio::ip::tcp::endpoint parseEndpoint(std::string_view text) {
  auto hp = splitHostPort(text);
  if (!hp) throw std::invalid_argument(std::string(text) + ": " + hp.error().message());
  auto port = parseInt(hp->second);
  // The range check must precede the cast below, which would otherwise wrap 65536 to port 0.
  if (!port || *port < 0 || *port > 65535) throw std::invalid_argument(std::string(text) + ": bad port");
  boost::system::error_code ec;
  // Parses literals without a DNS lookup, so a host name fails here.
  auto addr = boost::asio::ip::make_address(hp->first, ec);
  if (ec) throw std::invalid_argument(std::string(text) + ": not an IP address");
  return {addr, static_cast<unsigned short>(*port)};
}

std::string formatEndpoint(const boost::asio::ip::tcp::endpoint& ep) {
  return joinHostPort(ep.address().to_string(), std::to_string(ep.port()));
}

}  // namespace ostrel::bench
