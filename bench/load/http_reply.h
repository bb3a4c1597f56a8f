#pragma once
// The head of the bench server's answer, read from the start of a stream.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::bench {

// "GET /bytes/N" for the bench server, closing after the answer.
std::string bytesRequest(std::string_view host, uint64_t bytes);

struct ReplyHead {
  size_t headSize = 0;        // bytes of `buf` that are the head; the rest is body
  uint64_t contentLength = 0;
};

// Reads until the end of the head into `buf` (which may then hold body bytes
// too). Throws std::runtime_error unless the status is 200 with a Content-Length.
boost::asio::awaitable<ReplyHead> readReplyHead(boost::asio::ip::tcp::socket& sock, std::string& buf);

}  // namespace ostrel::bench
