/*
 * Turns argv into an Options value, starting from the defaults of the struct. Two tables drive the
 * loop in parseOptions: one maps a flag to a setter that checks and stores its text, the other
 * maps a switch to the bool it sets. Both point into the Options object being filled, so they must
 * not outlive it. Arguments are handled left to right: a repeated flag overwrites its earlier
 * value, except --preset-session and --fault, which append. The first bad argument ends parsing
 * and its error is returned in place of the options.
 */
#include "options.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "common/strings.h"

namespace ostrel::sim {

// Defaults and flag names are written out by hand here, so a change to Options or to the tables
// below needs the same change in this text; 86400, for one, is the 24 * 3600 of options.h. The
// extern declaration in that header gives this const object external linkage, which main needs to
// print it.
const std::string_view kUsage =
    R"(usage: ostrel-sim [flags]

Stand-in for the proxy service on loopback: its HTTP/JSON API, its SOCKS5
gateway, four geolocation reply shapes and the HTTPS release server. The first
line on standard output is one JSON object naming the listeners, e.g.
  {"api":"http://127.0.0.1:P","gateway":"127.0.0.1:P","release":"https://127.0.0.1:P","ca_file":"PATH",...}
Logs go to standard error. Stops on SIGINT or SIGTERM.

Listeners (port 0 picks a free port):
  --api IP:PORT            HTTP API, geolocation and admin endpoints (default 127.0.0.1:0)
  --gateway IP:PORT        SOCKS5 gateway (default 127.0.0.1:0)
  --release IP:PORT        HTTPS release server and geolocation (default 127.0.0.1:0)
  --ca-file PATH           where to write the CA certificate (default: a new temporary directory)
  --threads N              I/O threads (default: one per core)

Account and data:
  --seed N                 seed of the generated pool and sub-account data (default 1)
  --email TEXT             demo account e-mail (default demo@ostrel.test)
  --password TEXT          demo account password (default ostrel-demo)
  --gateway-user TEXT      preferred sub-account, the gateway user (default demo_main)
  --gateway-password TEXT  its gateway password (default ostrel-gw)
  --token-ttl SECONDS      lifetime of issued tokens (default 86400)
  --hold-ttl SECONDS       how long an extracted session stays the account's (default 86400)
  --pool-size N            generated pool entries (default 3000)
  --balance N              starting IP balance (default 1000)
  --extract-fail-rate R    share of extractions that fail, 0 to 1 (default 0)

Gateway:
  --gateway-open           accept any user name and password (session = the part after
                           "-zone-custom-session-", else the whole name)
  --preset-session S       hold session S from the start, without balance (repeatable)
  --gateway-mode MODE      normal | silent | refuse | reject (default normal)

Faults:
  --fault ENDPOINT=JSON    e.g. --fault 'balance.query={"status":502,"html":true}' (repeatable;
                           same object as POST /__sim/faults/ENDPOINT)

Release server:
  --release-app TEXT  --release-platform TEXT  --release-arch TEXT  --release-version TEXT
  --release-force          manifest "force": true
  --release-url URL        manifest "url" (default: this server's download address)
  --release-sha256 HEX     manifest "sha256" (default: digest of the installer)
  --installer-file PATH    installer bytes from a file
  --installer-text TEXT    installer bytes given inline
  --installer-empty        an empty installer
  --installer-no-length    send the installer without Content-Length
  --installer-slow-ms N    pause N ms before each chunk of the installer
  --installer-chunk N      chunk size in bytes (default 16384)

Geolocation:
  --geo-ip IP              address the four geolocation shapes report (default 203.0.113.50)
  --geo-country CODE       its country code (default US)

  -h, --help               this text
)";

namespace {

using Setter = std::function<Result<void>(std::string_view)>;

// Both bounds are inclusive, and text that is no number gets the same message as one out of range.
// Callers rely on the range when they cast the result to a narrower or unsigned type.
Result<long long> number(std::string_view flag, std::string_view v, long long lo, long long hi) {
  auto n = parseInt(v);
  if (!n || *n < lo || *n > hi) return errorf("{} needs a number from {} to {}", flag, lo, hi);
  return *n;
}

// Empty text counts as true, so that a bare --gateway-open and --gateway-open= both switch it on.
// The words are case-sensitive: "True" is an error.
Result<bool> boolean(std::string_view flag, std::string_view v) {
  if (v.empty() || v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  return errorf("{} takes true or false", flag);
}

// Binary mode keeps the bytes unchanged, since they are served and hashed as they are. An empty
// file gives an empty string, not an error.
Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errorf("--installer-file: cannot read {}", path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Flags with a value; boolean flags are listed separately.
std::map<std::string, Setter, std::less<>> valueFlags(Options& o) {
  // The returned setter refers to the Options field itself, not to the parameter of this lambda,
  // so it stays usable after text() returns.
  auto text = [](std::string& field) { return [&field](std::string_view v) -> Result<void> { field = v; return {}; }; };
  // flag is kept as a view, so it must be a string that outlives the setter; the calls below pass
  // literals.
  auto integer = [](std::string_view flag, long long& field, long long lo, long long hi) {
    return [flag, &field, lo, hi](std::string_view v) -> Result<void> {
      auto n = number(flag, v, lo, hi);
      if (!n) return n.error();
      field = *n;
      return {};
    };
  };
  auto& rel = o.releaseSettings;
  return {
      {"--api", text(o.api)},
      {"--gateway", text(o.gateway)},
      {"--release", text(o.release)},
      {"--ca-file", text(o.caFile)},
      {"--threads", [&o](std::string_view v) -> Result<void> {
         // 0 is allowed and is also the default, which the usage text describes as one thread per
         // core.
         auto n = number("--threads", v, 0, 256);
         if (!n) return n.error();
         o.threads = static_cast<unsigned>(*n);
         return {};
       }},
      {"--seed", [&o](std::string_view v) -> Result<void> {
         // The upper bound 2^62 fits in a long long, and with no negative value let through the
         // cast to uint64_t keeps the number.
         auto n = number("--seed", v, 0, (1LL << 62));
         if (!n) return n.error();
         o.seed = static_cast<uint64_t>(*n);
         return {};
       }},
      {"--email", text(o.email)},
      {"--password", text(o.password)},
      {"--gateway-user", text(o.gatewayUser)},
      {"--gateway-password", text(o.gatewayPassword)},
      {"--token-ttl", integer("--token-ttl", o.tokenTtl, 1, 10LL * 365 * 86400)},
      {"--hold-ttl", integer("--hold-ttl", o.holdTtl, 1, 10LL * 365 * 86400)},
      {"--pool-size", integer("--pool-size", o.poolSize, 1, 200000)},
      {"--balance", integer("--balance", o.balance, 0, 1LL << 40)},
      {"--extract-fail-rate", [&o](std::string_view v) -> Result<void> {
         char* end = nullptr;
         // strtod needs a terminated string, which a view does not promise, hence the copy.
         const std::string s(v);
         const double r = std::strtod(s.c_str(), &end);
         // An empty string has its own test because strtod would return 0 with end at the
         // terminator, as if it had read a number. "0.5x" stops at the x and fails. The range is
         // written as a negation so that "nan" fails too: both comparisons with it are false.
         if (s.empty() || *end != '\0' || !(r >= 0.0 && r <= 1.0)) {
           return Error("--extract-fail-rate needs a number from 0 to 1");
         }
         o.extractFailRate = r;
         return {};
       }},
      {"--preset-session", [&o](std::string_view v) -> Result<void> {
         // Surrounding blanks are dropped before storing, and a value of blanks alone is refused.
         if (trimView(v).empty()) return Error("--preset-session needs a session");
         o.presetSessions.emplace_back(trimView(v));
         return {};
       }},
      {"--gateway-mode", text(o.gatewayMode)},
      {"--fault", [&o](std::string_view v) -> Result<void> {
         // Splits at the first '=', so the JSON may hold more of them. In
         // balance.query={"status":502} eq is 13: the endpoint is balance.query and the rest is
         // the JSON, whose syntax is not checked here.
         const auto eq = v.find('=');
         if (eq == std::string_view::npos || eq == 0) return Error("--fault needs ENDPOINT=JSON");
         o.faults.emplace_back(std::string(v.substr(0, eq)), std::string(v.substr(eq + 1)));
         return {};
       }},
      {"--release-app", text(rel.app)},
      {"--release-platform", text(rel.platform)},
      {"--release-arch", text(rel.arch)},
      {"--release-version", text(rel.version)},
      {"--release-url", [&rel](std::string_view v) -> Result<void> { rel.url = std::string(v); return {}; }},
      {"--release-sha256", [&rel](std::string_view v) -> Result<void> { rel.sha256 = std::string(v); return {}; }},
      {"--installer-file", [&rel](std::string_view v) -> Result<void> {
         // The file is read during parsing, so later changes to it are not seen. --installer-text,
         // --installer-file and --installer-empty write the same body, and the last one given
         // wins.
         auto body = readFile(std::string(v));
         if (!body) return body.error();
         rel.body = std::move(*body);
         return {};
       }},
      {"--installer-text", text(rel.body)},
      {"--installer-slow-ms", [&rel](std::string_view v) -> Result<void> {
         auto n = number("--installer-slow-ms", v, 0, 600000);
         if (!n) return n.error();
         rel.slowMs = static_cast<int>(*n);
         return {};
       }},
      {"--installer-chunk", [&rel](std::string_view v) -> Result<void> {
         // The lower bound of 1 keeps a zero chunk size out of the settings.
         auto n = number("--installer-chunk", v, 1, 1 << 24);
         if (!n) return n.error();
         rel.chunkSize = static_cast<size_t>(*n);
         return {};
       }},
      {"--geo-ip", text(o.geo.ip)},
      {"--geo-country", text(o.geo.countryCode)},
  };
}

// A switch takes a value in the --flag=false form alone. In "--gateway-open false" the second word
// is read as the next flag and fails as unknown.
std::map<std::string, bool*, std::less<>> boolFlags(Options& o) {
  return {
      {"--gateway-open", &o.gatewayOpen},
      {"--release-force", &o.releaseSettings.force},
      {"--installer-no-length", &o.releaseSettings.noContentLength},
  };
}

}  // namespace

Result<Options> parseOptions(int argc, char** argv) {
  Options o;
  // Set before the loop so that an installer flag can replace it.
  o.releaseSettings.body = kDefaultInstaller;
  auto values = valueFlags(o);
  auto bools = boolFlags(o);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Parsing goes on after the help flag, so "--help --bogus" is still an error.
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inline_;
    // An '=' with nothing after it leaves inline_ set but empty: --email= stores an empty address,
    // while a final --email is a missing value.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_ = arg.substr(eq + 1);
    }
    // Handled apart from both tables, as it takes no value and clears a string where a switch
    // would set a bool.
    if (name == "--installer-empty") {
      o.releaseSettings.body.clear();
      continue;
    }
    if (auto b = bools.find(name); b != bools.end()) {
      // A switch without '=' is passed on as empty text, which boolean() reads as true.
      auto v = boolean(name, inline_.value_or(""));
      if (!v) return v.error();
      *b->second = *v;
      continue;
    }
    auto f = values.find(name);
    if (f == values.end()) return errorf("unknown flag {}", name);
    std::string_view value;
    if (inline_) {
      value = *inline_;
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again. "--email --seed 5" stores "--seed" as the e-mail and then fails on "5".
      value = argv[++i];
    } else {
      return errorf("missing value for {}", name);
    }
    if (auto st = f->second(value); !st) return st.error();
  }
  return o;
}

}  // namespace ostrel::sim
