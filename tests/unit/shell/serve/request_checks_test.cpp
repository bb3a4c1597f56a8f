// Host, Origin and token checks of the browser-mode server, and its text rules.
#include "shell/serve/request_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/requests/requests.h"

namespace ostrel::shell::serve {
namespace {

TEST(RequestChecks, HostAndOrigin) {
  struct Case {
    std::string value;
    bool host, origin;
  };
  for (const auto& c : {
           Case{"127.0.0.1:8123", true, false},
           Case{"localhost:8123", true, false},
           Case{"LOCALHOST:8123", true, false},
           Case{"http://127.0.0.1:8123", false, true},
           Case{"http://localhost:8123", false, true},
           Case{"HTTP://localhost:8123", false, true},
           // A rebinding DNS name, another port, no port, other forms of loopback.
           Case{"evil.example:8123", false, false},
           Case{"http://evil.example:8123", false, false},
           Case{"127.0.0.1:8124", false, false},
           Case{"http://127.0.0.1:8124", false, false},
           Case{"127.0.0.1", false, false},
           Case{"http://127.0.0.1", false, false},
           Case{"127.0.0.1:8123.evil.example", false, false},
           Case{"http://127.0.0.1:8123/", false, false},
           Case{"https://127.0.0.1:8123", false, false},
           Case{"[::1]:8123", false, false},
           Case{"127.1:8123", false, false},
           Case{"null", false, false},
           Case{"", false, false},
       }) {
    EXPECT_EQ(hostAllowed(c.value, 8123), c.host) << c.value;
    EXPECT_EQ(originAllowed(c.value, 8123), c.origin) << c.value;
  }
}

TEST(RequestChecks, BearerToken) {
  const std::string token = "0123456789abcdefXYZ";
  struct Case {
    std::string header;
    bool want;
  };
  // The scheme may be in any case and extra spaces are dropped, but at least one space must follow
  // it. The token itself is compared exactly: one character less, one more or a z for a Z fails.
  for (const auto& c : {
           Case{"Bearer 0123456789abcdefXYZ", true},
           Case{"bearer 0123456789abcdefXYZ", true},
           Case{"  Bearer   0123456789abcdefXYZ  ", true},
           Case{"Bearer 0123456789abcdefXY", false},
           Case{"Bearer 0123456789abcdefXYZZ", false},
           Case{"Bearer 0123456789abcdefXYz", false},
           Case{"Basic 0123456789abcdefXYZ", false},
           Case{"0123456789abcdefXYZ", false},
           Case{"Bearer0123456789abcdefXYZ", false},
           Case{"Bearer ", false},
           Case{"", false},
       }) {
    EXPECT_EQ(bearerMatches(c.header, token), c.want) << c.header;
  }
  struct QueryCase {
    std::string target;
    bool want;
  };
  // One matching token parameter is enough, even after a wrong one. The name must be exactly
  // token, in lower case, and the value is decoded first, so %30 stands for the leading 0. What
  // follows a # is not part of the query.
  for (const auto& c : {
           QueryCase{"/api/events?token=0123456789abcdefXYZ", true},
           QueryCase{"/api/events?a=1&token=0123456789abcdefXYZ&b=2", true},
           QueryCase{"/api/events?token=wrong&token=0123456789abcdefXYZ", true},
           QueryCase{"/api/events?token=%30123456789abcdefXYZ", true},
           QueryCase{"/api/events?token=0123456789abcdefXY", false},
           QueryCase{"/api/events?Token=0123456789abcdefXYZ", false},
           QueryCase{"/api/events?tokens=0123456789abcdefXYZ", false},
           QueryCase{"/api/events#token=0123456789abcdefXYZ", false},
           QueryCase{"/api/events", false},
           QueryCase{"/api/events?token=", false},
           QueryCase{"not a target", false},
       }) {
    EXPECT_EQ(queryTokenMatches(c.target, token), c.want) << c.target;
  }
  // A token of the characters a query escapes.
  EXPECT_TRUE(queryTokenMatches("/api/events?token=a%2Bb%2Fc%3D0123456789abcdef", "a+b/c=0123456789abcdef"));
  // A space in the query does not pass for the plus sign of the token.
  EXPECT_FALSE(queryTokenMatches("/api/events?token=a b/c=0123456789abcdef", "a+b/c=0123456789abcdef"));

  // No token configured matches nothing, not even an empty one.
  EXPECT_FALSE(queryTokenMatches("/api/events?token=", ""));
  // Both sides are empty here, so a plain comparison would say yes and leave a server without a
  // token open to everyone.
  EXPECT_FALSE(bearerMatches("Bearer ", ""));
}

TEST(RequestChecks, FailureStatusAndEventText) {
  // The identity decides, never the text.
  EXPECT_EQ(failureStatus(backend::invalidRequest("body must be a JSON object")), 400u);
  // Wrapping puts text in front but keeps the identity of the inner error, so the status stays
  // 400.
  EXPECT_EQ(failureStatus(wrap("import: %w", backend::invalidRequest("\"url\" must be a string"))), 400u);
  // The same words in a plain Error are not an invalid request, so this is a 500.
  EXPECT_EQ(failureStatus(Error("invalid request: y")), 500u);
  EXPECT_EQ(failureStatus(Error("auth service not configured")), 500u);
  EXPECT_EQ(failureStatus(Error("ERR_CODE:X invalid request: y")), 500u);

  // One line for the name, one for the data, and the blank line that ends the event. A line break
  // inside either would start a new field, so each CR and LF becomes a space: in the next check
  // "{", CR, LF and two spaces of indent give "{" and four spaces.
  EXPECT_EQ(eventMessage("updater:progress", R"({"percent":5})"), "event: updater:progress\ndata: {\"percent\":5}\n\n");
  // Pretty-printed JSON stays one data line; a name cannot inject a field.
  EXPECT_EQ(eventMessage("a\nevent: b", "{\r\n  \"x\": 1\n}"), "event: a event: b\ndata: {    \"x\": 1 }\n\n");
}

}  // namespace
}  // namespace ostrel::shell::serve
