#pragma once
// Reading the local address out of the proxy text a launch is given.
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace ostrel::service::programproxy {

// "host:port", "[v6]:port" or a URL such as "socks5://host:port" -> host
// (brackets removed) and port 1..65535.
Result<std::pair<std::string, int>> parseProxyServer(std::string_view text);

}  // namespace ostrel::service::programproxy
