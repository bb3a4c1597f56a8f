#pragma once
// The configuration record, read once from the environment at start.
#include <chrono>
#include <string>

namespace ostrel::config {

// The service's public endpoints, built in; each can be overridden by its
// environment variable.
inline constexpr const char* kDefaultOrigin = "https://api.ostrel.net";
inline constexpr const char* kDefaultUpstreamAddr = "gw.ostrel.net:35001";

struct Config {
  std::string APIBaseURL;
  std::chrono::seconds APITimeout{15};
  std::string IPPoolQueryBaseURL;
  std::string IPPoolRegionBaseURL;
  std::chrono::seconds IPPoolTimeout{15};
  std::string KeyringService;
  std::string KeyringAccount;
  std::string UpstreamAddr;
  std::chrono::seconds UpstreamTimeout{8};
  std::string UpstreamUser;
  std::string UpstreamPassword;
};

// The variable's value exactly as set when it is non-empty, else `fallback`.
std::string getenvDefault(const char* name, const std::string& fallback);

// Pure apart from reading the environment.
Config Default();

}  // namespace ostrel::config
