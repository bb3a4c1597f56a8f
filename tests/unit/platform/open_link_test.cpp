/*
 * Checks a table of accepted and refused addresses, then that the opener itself turns down a file
 * URL with a fixed message.
 */
#include <gtest/gtest.h>

#include "platform/open_link.h"

namespace ostrel::platform {
namespace {

TEST(OpenLink, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool web;
  };
  // The scheme may be in either case and a host must follow it; spaces, quotes and control
  // characters such as 0x7f spoil the whole address.
  const Case cases[] = {
      {"https://example.com/recharge?x=1", true},
      {"HTTP://example.com", true},
      {"http://127.0.0.1:8080/#t=abc", true},
      {"", false},
      {"https://", false},  // no host
      {"https:///path", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:", false},
      {"https://example.com\" /c calc", false},  // a quote would end the argument
      {"https://example.com x", false},
      {"https://example.com\n", false},
      {"https://exa\x7fmple.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWebAddress(c.url), c.web) << c.url;
  // Refused before anything is started.
  auto refused = openInDefaultBrowser("file:///etc/passwd");
  // Stops here on success, since there would be no error to read.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not a web address");
}

}  // namespace
}  // namespace ostrel::platform
