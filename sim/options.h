#pragma once
// Command-line flags of ostrel-sim.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "settings.h"

namespace ostrel::sim {

struct Options {
  std::string api = "127.0.0.1:0";
  std::string gateway = "127.0.0.1:0";
  std::string release = "127.0.0.1:0";
  uint64_t seed = 1;
  std::string email = "demo@ostrel.test";
  std::string password = "ostrel-demo";
  std::string gatewayUser = "demo_main";
  std::string gatewayPassword = "ostrel-gw";
  long long tokenTtl = 24 * 3600;  // seconds
  long long holdTtl = 24 * 3600;   // seconds an extracted session stays the account's
  long long poolSize = 3000;
  long long balance = 1000;
  double extractFailRate = 0.0;
  bool gatewayOpen = false;
  std::string gatewayMode = "normal";
  std::vector<std::string> presetSessions;
  std::vector<std::pair<std::string, std::string>> faults;  // endpoint, JSON object
  std::string caFile;  // empty: a fresh temporary directory
  unsigned threads = 0;
  ReleaseSettings releaseSettings;
  GeoSettings geo;
  bool help = false;
};

// Parses argv; a failure's message names the offending flag.
Result<Options> parseOptions(int argc, char** argv);

extern const std::string_view kUsage;

}  // namespace ostrel::sim
