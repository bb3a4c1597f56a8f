#pragma once
// A request to start a browser through a local proxy port, and the record of
// one such launch.
#include <cstdint>
#include <string>

namespace ostrel::domain::programproxy {

// Where the proxy came from: "ip_pool", "my_ip" or "forward". Kept as
// received, never validated.
using ProxySource = std::string;

inline constexpr const char* ProxySourceIPPool = "ip_pool";
inline constexpr const char* ProxySourceMyIP = "my_ip";
inline constexpr const char* ProxySourceForward = "forward";

struct StartRequest {
  std::string ProgramID;
  std::string ProxyServer;  // "host:port" or a URL with a scheme
  ProxySource Source;
  std::string Session;
  std::string ExitIP;
  std::string ExitCountry;
  std::string LocalIP;
  int LocalPort = 0;  // 0 or less: take address and port from ProxyServer
};

struct RunningProcess {
  std::string ID;  // runtime ID, one per launch
  std::string ProgramID;
  std::string ProgramName;
  std::string ExePath;
  int PID = 0;  // the browser's main process when resolved, else the started one
  std::string ProxyServer;
  ProxySource Source;
  std::string Session;
  std::string ExitIP;
  std::string ExitCountry;
  std::string LocalIP;
  int LocalPort = 0;
  int64_t StartedAt = 0;  // Unix seconds
};

}  // namespace ostrel::domain::programproxy
