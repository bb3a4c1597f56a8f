/*
 * Judges a request from its header text, the server's port and the expected token, and forms
 * failure statuses and event text. The Host and Origin checks share one loopback comparison; both
 * token checks refuse an empty expected token before comparing. No state is kept between calls.
 */
#include "shell/serve/request_checks.h"

#include <boost/url/parse.hpp>

#include <fmt/format.h>

#include "backend/requests/requests.h"
#include "common/strings.h"
#include "platform/crypto.h"

namespace ostrel::shell::serve {
namespace {

// The whole text must match, so for port 8080 "localhost:8080" passes but "localhost:8080/" does
// not.
bool loopbackAuthority(std::string_view authority, uint16_t port) {
  const std::string p = std::to_string(port);
  return authority == fmt::format("127.0.0.1:{}", p) || lower(authority) == fmt::format("localhost:{}", p);
}

// Replaces one for one: "a\r\nb" keeps its length, with two spaces between the letters.
std::string oneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

bool hostAllowed(std::string_view host, uint16_t port) { return loopbackAuthority(host, port); }

bool originAllowed(std::string_view origin, uint16_t port) {
  // The scheme is case-insensitive; the browser sends it in lower case anyway.
  if (origin.size() < 7 || lower(origin.substr(0, 7)) != "http://") return false;
  return loopbackAuthority(origin.substr(7), port);
}

bool bearerMatches(std::string_view authorization, std::string_view token) {
  if (token.empty()) return false;
  const std::string_view value = trimView(authorization);
  constexpr std::string_view kScheme = "bearer ";
  // A bare "Bearer " is trimmed to 6 characters, shorter than the 7 of kScheme, and refused.
  if (value.size() < kScheme.size() || lower(value.substr(0, kScheme.size())) != kScheme) return false;
  return platform::constantTimeEquals(trimView(value.substr(kScheme.size())), token);
}

// A target that does not parse counts as no match.
bool queryTokenMatches(std::string_view target, std::string_view token) {
  if (token.empty()) return false;
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return false;
  bool found = false;
  // Every "token" parameter is compared, so that the time taken does not
  // tell which one matched.
  for (auto param : url->params()) {
    if (param.key == "token" && platform::constantTimeEquals(param.value, token)) found = true;
  }
  return found;
}

unsigned failureStatus(const Error& err) { return is(err, backend::ErrInvalidRequest) ? 400 : 500; }

std::string eventMessage(std::string_view name, std::string_view payload) {
  return fmt::format("event: {}\ndata: {}\n\n", oneLine(name), oneLine(payload));
}

}  // namespace ostrel::shell::serve
