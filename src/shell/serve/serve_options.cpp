/*
 * Settles from the command line and the environment whether to serve, on which port and with which
 * token. parseServeOptions goes through the arguments before it asks for a variable, and looks at
 * the port and token variables only once serving is on. A malformed value that it reads ends the
 * parse with an error rather than a default. serveEnvironment writes the variables that the same
 * parser reads back.
 */
#include "shell/serve/serve_options.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "common/strings.h"
#include "platform/crypto.h"

namespace ostrel::shell::serve {
namespace {

// A user's text quoted for an error message, with control bytes escaped so
// that it cannot break the line it is shown on.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Unsigned, because as negative chars the UTF-8 bytes from 0x80 up would pass the test below
  // 0x20 and be escaped; this way they are copied unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The limit of five digits keeps std::stoul from overflowing: 99999 converts and then fails the
// range test. Zero and leading zeros pass ("00080" gives 80), signs and spaces do not.
Result<uint16_t> parsePort(std::string_view text) {
  const bool digits = !text.empty() && text.size() <= 5 &&
                      text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits || std::stoul(std::string(text)) > 65535) return errorf("invalid port {}", quoted(text));
  return static_cast<uint16_t>(std::stoul(std::string(text)));
}

Result<bool> parseSwitch(std::string_view name, std::string_view raw) {
  const std::string v = lower(trimView(raw));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v.empty() || v == "0" || v == "false" || v == "no" || v == "off") return false;
  return errorf("invalid {} {}", name, quoted(raw));
}

// The token travels in an Authorization header and a URL fragment; the
// characters of a bearer token fit both without escaping.
Status checkToken(std::string_view name, std::string_view token) {
  // Both bounds are inclusive: 16 and 512 characters pass.
  if (token.size() < kMinTokenLength) return errorf("{} is shorter than {} characters", name, kMinTokenLength);
  if (token.size() > 512) return errorf("{} is longer than 512 characters", name);
  constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~+/=";
  if (token.find_first_not_of(kAllowed) != std::string_view::npos) {
    return errorf("{} may only hold letters, digits and \"-._~+/=\"", name);
  }
  return ok();
}

// "--port=80" → {"port", "80"}; "-serve" → {"serve", nullopt}; nullopt when
// the argument is not an option at all.
struct Flag {
  std::string_view name;
  // Tells "--port" (nullopt, the value is the next argument) from "--port=" (an empty value, which
  // parsePort rejects).
  std::optional<std::string_view> value;
};
std::optional<Flag> splitFlag(std::string_view arg) {
  if (hasPrefix(arg, "--")) {
    arg.remove_prefix(2);
  } else if (hasPrefix(arg, "-")) {
    arg.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  // Turns away "-", "--" and "---port".
  if (arg.empty() || arg.front() == '-') return std::nullopt;
  if (auto eq = arg.find('='); eq != std::string_view::npos) return Flag{arg.substr(0, eq), arg.substr(eq + 1)};
  return Flag{arg, std::nullopt};
}

// Makes a variable set to nothing count as unset, so an empty OSTREL_SERVE_TOKEN leads to a random
// token and not to a "shorter than" error.
std::optional<std::string> nonEmpty(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

Result<ServeOptions> parseServeOptions(std::span<const std::string_view> args, const EnvLookup& env) {
  bool serveFlag = false;
  std::optional<uint16_t> portFlag;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto flag = splitFlag(args[i]);
    // "--serve=1" carries a value and therefore ends as an unknown argument.
    if (flag && flag->name == "serve" && !flag->value) {
      serveFlag = true;
    } else if (flag && flag->name == "port") {
      std::string_view value;
      if (flag->value) {
        value = *flag->value;
      } else if (i + 1 < args.size()) {
        // Consumes the next argument whatever it looks like: "--port --serve" fails with an
        // invalid port.
        value = args[++i];
      } else {
        return errorf("missing value for {}", args[i]);
      }
      OSTREL_TRY(portFlag, parsePort(value));
    } else {
      return errorf("unknown argument {}", quoted(args[i]));
    }
  }

  ServeOptions opts;
  opts.enabled = serveFlag;
  if (!opts.enabled) {
    if (auto v = nonEmpty(env, "OSTREL_SERVE")) {
      OSTREL_TRY(opts.enabled, parseSwitch("OSTREL_SERVE", *v));
    }
  }
  if (!opts.enabled) {
    // Tested after the environment was read, so --port together with OSTREL_SERVE=1 is accepted.
    if (portFlag) return Error("--port needs --serve");
    return opts;
  }

  if (portFlag) {
    opts.port = *portFlag;
  } else if (auto v = nonEmpty(env, "OSTREL_SERVE_PORT")) {
    auto port = parsePort(trimView(*v));
    // parsePort does not know where its text came from, so the variable's name is added here.
    if (!port) return port.error().wrap("OSTREL_SERVE_PORT: %w");
    opts.port = *port;
  }
  if (auto v = nonEmpty(env, "OSTREL_SERVE_TOKEN")) {
    // The token is checked untrimmed, unlike the port: a stray space makes it fail.
    OSTREL_CHECK(checkToken("OSTREL_SERVE_TOKEN", *v));
    opts.token = std::move(*v);
  } else {
    OSTREL_TRY(opts.token, randomToken());
  }
  return opts;
}

Result<ServeOptions> parseServeOptions(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parseServeOptions(args, [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

// Checks nothing itself: a token that checkToken refuses would stop the restarted program with an
// error.
std::vector<std::string> serveEnvironment(uint16_t port, std::string_view token) {
  return {"OSTREL_SERVE=1", fmt::format("OSTREL_SERVE_PORT={}", port), fmt::format("OSTREL_SERVE_TOKEN={}", token)};
}

// A failing random source is an error, so the zeroed buffer never becomes a token. 256 bits at 6
// bits a character give the 43 characters, well within checkToken's limits.
Result<std::string> randomToken() {
  std::array<uint8_t, 32> bytes{};
  if (Status st = platform::randomBytes(bytes); !st) return wrap("make token: %w", st.error());
  return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      Base64::urlNoPadding);
}

}  // namespace ostrel::shell::serve
