// Which pages reach the bridge, which links leave for the system browser, and
// what the view does with a navigation.
#include "shell/window/page_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::shell::window {
namespace {

// Checks both predicates on every address. No row expects both to hold, and an address where both
// are false is neither shown with the bridge nor handed to the browser.
TEST(PageOrigin, OnlyOurOwnPagesAndWebLinks) {
  struct Case {
    std::string uri;
    bool appPage, externalLink;
  };
  for (const auto& c : {
           Case{"app://localhost/", true, false},
           Case{"app://localhost/ip-pool?page=2#top", true, false},
           Case{"APP://LocalHost/forwards", true, false},
           Case{"app://localhost", true, false},
           // Look-alikes of our origin.
           Case{"app://localhost.evil.example/", false, false},
           Case{"app://evil.example/localhost/", false, false},
           Case{"app://localhost@evil.example/", false, false},
           Case{"app://user@localhost/", false, false},
           Case{"app://localhost:8080/", false, false},
           Case{"app:/localhost/", false, false},
           Case{"app:localhost", false, false},
           Case{"http://localhost/", false, true},
           Case{"https://example.com/buy?x=1", false, true},
           Case{"HTTPS://EXAMPLE.COM/", false, true},
           Case{"http://127.0.0.1:8080/", false, true},
           Case{"https:///nohost", false, false},
           Case{"https:example.com", false, false},
           Case{"file:///etc/passwd", false, false},
           Case{"javascript:alert(1)", false, false},
           Case{"data:text/html,<b>x</b>", false, false},
           Case{"about:blank", false, false},
           Case{"mailto:a@b.c", false, false},
           Case{"https://exa mple.com/", false, false},
           Case{"", false, false},
           Case{"/relative/path", false, false},
       }) {
    EXPECT_EQ(isAppPage(c.uri), c.appPage) << c.uri;
    EXPECT_EQ(isExternalLink(c.uri), c.externalLink) << c.uri;
  }
}

TEST(PageOrigin, NavigationStaysHomeAndLinksLeaveOnlyWhenFollowed) {
  struct Case {
    std::string uri;
    bool gesture;
    Navigation want;
  };
  for (const auto& c : {
           Case{"app://localhost/", false, Navigation::Allow},
           Case{"app://localhost/settings", true, Navigation::Allow},
           Case{"https://example.com/", true, Navigation::OpenExternally},
           Case{"http://example.com/", true, Navigation::OpenExternally},
           // A script redirecting on its own gets nowhere.
           Case{"https://example.com/", false, Navigation::Refuse},
           Case{"file:///etc/passwd", true, Navigation::Refuse},
           Case{"about:blank", false, Navigation::Refuse},
           Case{"app://other/", true, Navigation::Refuse},
           Case{"javascript:void(0)", true, Navigation::Refuse},
       }) {
    EXPECT_EQ(decideNavigation(c.uri, c.gesture), c.want) << c.uri << " gesture=" << c.gesture;
  }
}

}  // namespace
}  // namespace ostrel::shell::window
