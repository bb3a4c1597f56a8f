/*
 * Opens a SOCKS5 tunnel on a socket that is already connected to the proxy. socks5Connect offers
 * one authentication method, logs in if a user name is set, sends the CONNECT request and reads
 * the reply to its last byte. The steps must run in this order, each answer being read before the
 * next message goes out. A refusal throws through fail(), while socket errors come through as
 * Asio's own exceptions.
 */
#include "support/socks5_client.h"

#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error("socks5: " + why); }

std::vector<uint8_t> connectRequest(const tcp::endpoint& target) {
  // VER CMD RSV ATYP DST.ADDR DST.PORT
  std::vector<uint8_t> req{0x05, 0x01, 0x00};
  if (target.address().is_v4()) {
    req.push_back(0x01);
    auto b = target.address().to_v4().to_bytes();
    req.insert(req.end(), b.begin(), b.end());
  } else {
    req.push_back(0x04);
    auto b = target.address().to_v6().to_bytes();
    req.insert(req.end(), b.begin(), b.end());
  }
  // The port goes out high byte first: 8080 is 0x1F90 and is sent as 0x1F, 0x90.
  req.push_back(static_cast<uint8_t>(target.port() >> 8));
  req.push_back(static_cast<uint8_t>(target.port() & 0xff));
  return req;
}

asio::awaitable<void> authenticate(tcp::socket& sock, const ProxyAuth& auth) {
  // Each length travels in a single byte, so 256 would be sent as 0.
  if (auth.user.size() > 255 || auth.password.size() > 255) fail("credentials too long");
  // VER ULEN UNAME PLEN PASSWD
  std::string req;
  // The version of the login exchange, which is 1 and not the 5 of SOCKS itself.
  req.push_back(0x01);
  req.push_back(static_cast<char>(auth.user.size()));
  req += auth.user;
  req.push_back(static_cast<char>(auth.password.size()));
  req += auth.password;
  co_await asio::async_write(sock, asio::buffer(req), asio::use_awaitable);
  std::array<uint8_t, 2> status{};
  co_await asio::async_read(sock, asio::buffer(status), asio::use_awaitable);
  if (status[1] != 0x00) fail("authentication refused");
}

}  // namespace

asio::awaitable<void> socks5Connect(tcp::socket& sock, const tcp::endpoint& target, const ProxyAuth& auth) {
  const bool withPassword = !auth.user.empty();
  // VER NMETHODS METHODS
  const std::array<uint8_t, 3> greeting{0x05, 0x01, static_cast<uint8_t>(withPassword ? 0x02 : 0x00)};
  co_await asio::async_write(sock, asio::buffer(greeting), asio::use_awaitable);
  std::array<uint8_t, 2> method{};
  co_await asio::async_read(sock, asio::buffer(method), asio::use_awaitable);
  // One method was offered, so the proxy must name that one; 0xFF, its refusal, fails here as
  // well.
  if (method[0] != 0x05 || method[1] != greeting[2]) fail("method not accepted");
  if (withPassword) co_await authenticate(sock, auth);

  auto req = connectRequest(target);
  co_await asio::async_write(sock, asio::buffer(req), asio::use_awaitable);
  // VER REP RSV ATYP, then BND.ADDR and BND.PORT whose length depends on ATYP.
  std::array<uint8_t, 4> head{};
  co_await asio::async_read(sock, asio::buffer(head), asio::use_awaitable);
  if (head[0] != 0x05) fail("bad reply version");
  if (head[1] != 0x00) fail("connect refused with reply " + std::to_string(head[1]));
  size_t rest = 0;
  if (head[3] == 0x01) {
    rest = 4 + 2;
  } else if (head[3] == 0x04) {
    rest = 16 + 2;
  } else if (head[3] == 0x03) {
    std::array<uint8_t, 1> len{};
    co_await asio::async_read(sock, asio::buffer(len), asio::use_awaitable);
    // A domain name has its own length byte. At most 255 + 2 = 257 bytes follow, which fits into
    // bound.
    rest = size_t{len[0]} + 2;
  } else {
    fail("bad reply address type");
  }
  std::array<uint8_t, 258> bound{};
  // The bound address is not used but has to be consumed, or its bytes would look like the
  // target's first data. Reading exactly rest bytes leaves anything after them in the socket.
  co_await asio::async_read(sock, asio::buffer(bound.data(), rest), asio::use_awaitable);
}

}  // namespace ostrel::bench
