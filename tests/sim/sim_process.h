#pragma once
// Test helpers: ostrel-sim as a child process, real command-line clients
// (curl) and a tiny HTTP target for the gateway to connect to.
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel::simtest {

using Json = nlohmann::json;

// Starts the sim with `args` and reads its first line; stops it (SIGTERM) on destruction.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const Json& first() const { return first_; }
  std::string api() const { return first_.value("api", ""); }
  std::string gateway() const { return first_.value("gateway", ""); }
  std::string release() const { return first_.value("release", ""); }
  std::string caFile() const { return first_.value("ca_file", ""); }

 private:
  pid_t pid_ = -1;
  Json first_;
};

struct Output {
  int exitCode = -1;
  std::string out;
};
// Runs argv[0] from PATH with a time limit, collecting standard output.
Output run(const std::vector<std::string>& argv);

struct CurlReply {
  int exitCode = -1;
  long status = 0;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};
// curl -sS with `args`; the HTTP status is read from -w.
CurlReply curl(std::vector<std::string> args);

// GET/POST helpers against the sim's API with an optional bearer token.
CurlReply apiGet(const SimProcess& sim, const std::string& pathAndQuery, const std::string& token = "");
CurlReply apiPost(const SimProcess& sim, const std::string& path, const std::string& jsonBody,
                  const std::string& token = "");
// Admin: POST (or DELETE when `body` is "DELETE") to /__sim/...
CurlReply admin(const SimProcess& sim, const std::string& what, const std::string& body = "");

// Signs in as the demo account and returns the token.
std::string signIn(const SimProcess& sim);

// Answers every request with 200 and the body "target-ok"; on 127.0.0.1 or ::1.
class TargetServer {
 public:
  explicit TargetServer(bool ipv6 = false);
  ~TargetServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ostrel::simtest
