#pragma once
// One HTTP request as the handlers see it, and the reply they give back.
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::sim {

struct HttpRequest {
  std::string method;                           // "GET", "POST", ...
  std::string path;                             // decoded, without the query
  std::multimap<std::string, std::string> query;  // decoded; "+" is a space
  std::string authorization;
  std::string contentType;
  std::string body;
  boost::asio::ip::address peer;

  bool hasQuery(const std::string& key) const { return query.find(key) != query.end(); }
  std::string queryValue(const std::string& key) const {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  }
};

struct HttpReply {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};  // before anything is sent
  bool noContentLength = false;        // the body ends with the connection
  std::chrono::milliseconds chunkPause{0};  // before each chunk of the body
  size_t chunkSize = 16 * 1024;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Runs on the connection's strand; must not block on I/O.
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

}  // namespace ostrel::sim
