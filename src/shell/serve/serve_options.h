#pragma once
// Whether the program serves its user interface over HTTP on loopback instead
// of opening a window, read from the command line and the environment.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ostrel::shell::serve {

struct ServeOptions {
  bool enabled = false;
  uint16_t port = 0;  // 0: any free port
  // The bearer token every API request must carry. A secret: never logged,
  // never part of an error text.
  std::string token;
};

// The value of an environment variable, nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads `args` (without the program name) and the environment:
//   --serve, --port N, --port=N (one or two dashes);
//   OSTREL_SERVE ("1", "true", "yes", "on" in any case; "0", "false", "no",
//   "off" or empty are off), OSTREL_SERVE_PORT, OSTREL_SERVE_TOKEN.
// The command line wins over the environment. Any other argument, a bad port,
// a port without serving asked for on the command line, or a token that is
// too short or holds characters unfit for a header or URL fails with a text
// naming the problem (never the token). When serving is on and no token is
// set, a random one is made.
Result<ServeOptions> parseServeOptions(std::span<const std::string_view> args, const EnvLookup& env);

// The same over main()'s arguments and the process environment.
Result<ServeOptions> parseServeOptions(int argc, char** argv);

// The environment entries ("NAME=value") that bring a restarted program back
// in browser mode on `port` with `token`: what parseServeOptions reads.
std::vector<std::string> serveEnvironment(uint16_t port, std::string_view token);

// 32 bytes from the system's cryptographic random source, URL-safe base64
// without padding (43 characters).
Result<std::string> randomToken();

inline constexpr size_t kMinTokenLength = 16;

}  // namespace ostrel::shell::serve
