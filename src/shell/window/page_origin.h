#pragma once
// Which pages may reach the bridge and where links go. The embedded user
// interface is served under its own origin, app://localhost/; nothing else is
// loaded into the window, and http(s) links open in the system browser.
//
// Pure: no GTK here.
#include <string_view>

namespace ostrel::shell::window {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kStartUrl = "app://localhost/";

// A URI of our own pages: scheme "app", host "localhost", no user info, no port.
bool isAppPage(std::string_view uri);

// An absolute http or https URL with a host: the only kind handed to the
// system browser.
bool isExternalLink(std::string_view url);

enum class Navigation { Allow, OpenExternally, Refuse };

// What the view does with a navigation to `uri`: our pages load; an http(s)
// link the user followed opens in the system browser; anything else, and
// http(s) navigations a script started on its own, is refused.
Navigation decideNavigation(std::string_view uri, bool userGesture);

}  // namespace ostrel::shell::window
