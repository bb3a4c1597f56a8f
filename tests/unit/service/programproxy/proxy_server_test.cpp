/*
 * Feeds fixed texts to parseProxyServer through two tables: one whose rows must give a host and
 * port, one whose rows must be refused. Both loops put the row's text into their failure messages,
 * because one test covers many inputs. A failed ASSERT leaves the test at once, so the rows after
 * it stay unchecked.
 */
#include <gtest/gtest.h>

#include "service/programproxy/proxy_server.h"

namespace ostrel::service::programproxy {
namespace {

TEST(ParseProxyServer, Accepted) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:10001", "127.0.0.1", 10001},
      {"  127.0.0.1:10001\n", "127.0.0.1", 10001},
      {"socks5://127.0.0.1:10001", "127.0.0.1", 10001},
      {"http://user:pw@proxy.local:8080/x", "proxy.local", 8080},
      {"[::1]:1080", "::1", 1080},
      {"socks5://[::1]:1080", "::1", 1080},
      {"localhost:65535", "localhost", 65535},
      // Not a valid host:port (too many colons), so the last colon splits it.
      {"fe80::1:443", "fe80::1", 443},
  };
  for (const auto& c : cases) {
    auto r = parseProxyServer(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->first, c.host) << c.text;
    EXPECT_EQ(r->second, c.port) << c.text;
  }
}

TEST(ParseProxyServer, Refused) {
  struct Case {
    const char* text;
    const char* error;  // "" when only the failure matters
  } cases[] = {
      {"127.0.0.1", ""},
      {"127.0.0.1:", ""},
      {":8080", ""},
      {"127.0.0.1:0", "invalid proxy port"},
      {"127.0.0.1:70000", "invalid proxy port"},
      {"127.0.0.1:http", "invalid proxy port"},
      {"socks5://127.0.0.1", "invalid proxy server"},
      {"socks5://:1080", "invalid proxy server"},
      {"socks5://127.0.0.1:0", "invalid proxy port"},
      {"[]:80", "invalid proxy host"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = parseProxyServer(c.text);
    ASSERT_FALSE(r) << c.text;
    // An empty expected text skips the comparison, so such a row pins the refusal but leaves its
    // wording free.
    if (*c.error != '\0') {
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace ostrel::service::programproxy
