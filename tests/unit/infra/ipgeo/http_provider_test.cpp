// One geolocation provider against a one-shot HTTP server on loopback: the
// request it sends and the 1 MiB cut of the reply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "infra/ipgeo/http_provider.h"
#include "infra/ipgeo/parsers.h"
#include "infra/ipgeo/providers.h"

namespace ostrel::infra::ipgeo {
namespace {

// Accepts one connection, keeps the request head and answers with `reply`.
class OneShotServer {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back. Listening starts
  // before the thread does, so a client may connect at once and wait in the backlog until accept
  // runs.
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses fd_, which must be set by then.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes an accept that no client ever reached, without which join would hang. The
  // descriptor is closed only after the join, so the thread cannot be left using a number that has
  // been reused.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/json"; }
  const std::string& request() const { return request_; }  // after the exchange

 private:
  void serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    // The head may arrive in several reads, so the loop goes on until the blank line that ends it.
    // A GET has no body to wait for.
    while (request_.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
    }
    // send may take only part of a large reply. The client may also hang up early, as when it
    // stops at its size limit; MSG_NOSIGNAL makes that an error here and not a SIGPIPE that would
    // end the test program.
    for (size_t off = 0; off < reply_.size();) {
      ssize_t n = ::send(c, reply_.data() + off, reply_.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::close(c);
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  // Written by the server thread without a lock. serve() stops appending before it sends the
  // reply, so tests read it only once Detect has returned.
  std::string request_;
  std::thread thread_;
};

std::string http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Uses the real timeout and body limit but a loopback URL. The name given here is what comes back
// as Source.
HttpProvider provider(const std::string& url) {
  return HttpProvider("ipinfo.io", url, std::make_shared<const ostrelapi::HttpClient>(kTimeout, kMaxBody), parseIPInfo);
}

TEST(HttpProvider, SendsGETWithItsHeaders) {
  OneShotServer server(http200(R"({"ip":"192.0.2.1","country":"nl"})"));
  auto got = provider(server.url()).Detect(Context::background());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->IP, "192.0.2.1");
  EXPECT_EQ(got->CountryCode, "NL");
  EXPECT_EQ(got->Source, "ipinfo.io");
  EXPECT_TRUE(server.request().starts_with("GET /json HTTP/1.1\r\n")) << server.request();
  EXPECT_NE(server.request().find("\r\nAccept: application/json\r\n"), std::string::npos) << server.request();
  EXPECT_NE(server.request().find("\r\nUser-Agent: ostrel-desktop/1.0\r\n"), std::string::npos) << server.request();
}

// JSON allows leading spaces, so they can push the object to an exact offset. The object is 33
// bytes, so 1048543 spaces put its last brace on the last byte that is read. With a full 1048576
// spaces the parser gets nothing but blanks and fails.
TEST(HttpProvider, ReadsOnlyTheFirstMebibyte) {
  const std::string json = R"({"ip":"192.0.2.1","country":"NL"})";
  struct Case {
    const char* name;
    size_t leadingSpaces;
    bool parses;
  };
  const Case cases[] = {
      {"reply of exactly 1 MiB", kMaxBody - json.size(), true},
      {"JSON starts past 1 MiB", kMaxBody, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(http200(std::string(c.leadingSpaces, ' ') + json));
    auto got = provider(server.url()).Detect(Context::background());
    EXPECT_EQ(static_cast<bool>(got), c.parses);
  }
}

TEST(HttpProvider, StatusOutside2xxFails) {
  for (const char* head : {"HTTP/1.1 429 Too Many Requests", "HTTP/1.1 500 Internal Server Error"}) {
    SCOPED_TRACE(head);
    OneShotServer server(std::string(head) + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    auto got = provider(server.url()).Detect(Context::background());
    ASSERT_FALSE(got);
    // "HTTP/1.1 " is 9 characters long, so substr(9, 3) cuts out the code, such as "429".
    EXPECT_EQ(got.error().message(), std::string("unexpected status: ") + std::string(head).substr(9, 3));
  }
}

// The bracket of the IPv6 literal is never closed, so the URL has no usable host. No server is
// started, as the call must fail without one.
TEST(HttpProvider, UnbuildableURLFailsWithoutSending) {
  auto got = provider("http://[::1").Detect(Context::background());
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace ostrel::infra::ipgeo
