/*
 * Parses a URI and picks what the view does with it; text that fails to parse as an absolute URI
 * passes neither check and is refused.
 */
#include "shell/window/page_origin.h"

#include <boost/url/parse.hpp>

#include "common/strings.h"

namespace ostrel::shell::window {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

}  // namespace

bool isAppPage(std::string_view uri) {
  auto u = boost::urls::parse_uri(uri);
  if (!u) return false;
  return equalsNoCase(u->scheme(), kAppScheme) && u->host_type() == boost::urls::host_type::name &&
         equalsNoCase(u->encoded_host(), kAppHost) && !u->has_userinfo() && !u->has_port();
}

bool isExternalLink(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return false;
  const bool web = equalsNoCase(u->scheme(), "http") || equalsNoCase(u->scheme(), "https");
  return web && u->has_authority() && !u->encoded_host().empty();
}

Navigation decideNavigation(std::string_view uri, bool userGesture) {
  if (isAppPage(uri)) return Navigation::Allow;
  if (userGesture && isExternalLink(uri)) return Navigation::OpenExternally;
  return Navigation::Refuse;
}

}  // namespace ostrel::shell::window
