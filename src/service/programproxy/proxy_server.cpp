/*
 * Turns proxy text into a host and a port number. Text containing "://" is parsed as a URL and
 * other text is split at a colon; both ways then meet in the same host and port checks.
 */
#include "service/programproxy/proxy_server.h"

#include <boost/url/parse.hpp>

#include "common/strings.h"

namespace ostrel::service::programproxy {
namespace {

// Host and port without a scheme: the usual split, else the last colon when it
// is neither the first nor the last character.
Result<std::pair<std::string, std::string>> splitPlain(std::string_view text) {
  auto split = splitHostPort(text);
  if (split) return *split;
  // If the usual split refuses "::1:1080", the last colon still yields "::1" and "1080".
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return split.error();
  return std::pair{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

Result<std::pair<std::string, std::string>> splitURL(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return errorf("parse proxy url: {}", url.error().message());
  std::string host = trim(url->encoded_host_address());
  // The host address comes without brackets; they are put back to match the "[v6]" form, and
  // parseProxyServer strips them for both ways.
  if (url->host_type() == boost::urls::host_type::ipv6) host = "[" + host + "]";
  std::string port = trim(url->port());
  if (trimView(url->encoded_host()).empty() || port.empty()) return Error("invalid proxy server");
  return std::pair{std::move(host), std::move(port)};
}

}  // namespace

Result<std::pair<std::string, int>> parseProxyServer(std::string_view text) {
  const std::string_view t = trimView(text);
  OSTREL_TRY(auto parts, t.find("://") == std::string_view::npos ? splitPlain(t) : splitURL(t));
  std::string host = trim(parts.first);
  if (host.empty()) return Error("invalid proxy host");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto port = parseInt(trimView(parts.second));
  if (!port || *port < 1 || *port > 65535) return Error("invalid proxy port");
  return std::pair{std::move(host), static_cast<int>(*port)};
}

}  // namespace ostrel::service::programproxy
