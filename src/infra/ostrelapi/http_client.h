#pragma once
// One HTTP exchange at a time per call, on its own libcurl easy handle.
//
// The overall limit covers connecting, redirects, sending and reading the
// whole body; the caller's Context deadline and cancellation apply as well,
// whichever ends first. Redirects are followed, the environment's proxy
// variables apply, and server certificates are checked against the system
// roots plus the PEM file named by OSTREL_EXTRA_CA_FILE (read when the client
// is built). Immutable after construction: any number of calls may run at once.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::infra::ostrelapi {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when method is POST
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Where an exchange failed: sending (connect, TLS, time limit, cancellation
// before the reply's headers) or reading the reply body.
enum class HttpStage { Send, Read };

class HttpStageError : public ErrorNode {
 public:
  HttpStageError(HttpStage stage, std::string message, std::shared_ptr<const ErrorNode> cause)
      : ErrorNode(std::move(message), std::move(cause)), stage_(stage) {}
  HttpStage stage() const { return stage_; }

 private:
  HttpStage stage_;
};

class HttpClient {
 public:
  // maxBody > 0 keeps only the first maxBody bytes of a reply body (the rest
  // is not read); 0 reads it whole.
  explicit HttpClient(std::chrono::milliseconds timeout, size_t maxBody = 0);

  // The request-building check: fails on a URL that cannot be sent at all.
  static Status CheckURL(std::string_view url);

  // Sends `req`; errors are HttpStageError nodes (a cancelled or expired
  // Context is attached as their cause).
  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req) const;

 private:
  std::chrono::milliseconds timeout_;
  size_t maxBody_;
  std::string extraCAFile_;
};

}  // namespace ostrel::infra::ostrelapi
