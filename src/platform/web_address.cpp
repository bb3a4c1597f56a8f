/*
 * Checks an address by its text alone: the scheme in any letter case, then a host, then each byte.
 */
#include <algorithm>

#include "common/strings.h"
#include "platform/open_link.h"

namespace ostrel::platform {

bool isWebAddress(std::string_view url) {
  const std::string low = lower(url);
  size_t rest = 0;
  if (low.starts_with("https://")) {
    rest = 8;
  } else if (low.starts_with("http://")) {
    rest = 7;
  } else {
    return false;
  }
  if (rest >= url.size() || url[rest] == '/' || url[rest] == '?' || url[rest] == '#') return false;  // no host
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '"';
  });
}

}  // namespace ostrel::platform
