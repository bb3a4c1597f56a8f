#pragma once
// One HTTPS GET on its own libcurl handle, with the reply body handed to the
// caller block by block instead of kept in memory.
//
// Only https is spoken, also across redirects (a redirect to http fails);
// server certificates are checked against the system roots plus the PEM file
// `extraCAFile` names. The caller's Context deadline and cancellation apply
// together with `timeout`, whichever ends first. The environment's proxy
// variables apply.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::update {

class ReplyHandler {
 public:
  virtual ~ReplyHandler() = default;
  // Once, with the final reply's status and Content-Length (-1 when absent),
  // before any block of its body. An error stops the transfer.
  virtual Status onReply(long status, int64_t contentLength) = 0;
  // One block of the body, at most kMaxBlock bytes. An error stops the
  // transfer.
  virtual Status onBlock(std::string_view block) = 0;
};

inline constexpr size_t kMaxBlock = 65536;

// A failure of the exchange itself (connect, TLS, time limit, cancellation, a
// broken or short body), as opposed to an error of the handler.
class TransportError : public ErrorNode {
 public:
  using ErrorNode::ErrorNode;
};

struct HttpsGetOptions {
  std::chrono::milliseconds timeout{0};
  std::string extraCAFile;  // "" for the system roots only
};

// Fails with the handler's own error unchanged when it stopped the transfer,
// else with a TransportError (a cancelled or expired Context is its cause).
Status httpsGet(const Context& ctx, const std::string& url, const HttpsGetOptions& opts, ReplyHandler& handler);

// Fails unless `url` parses and its scheme is https.
Status requireHttps(std::string_view url);

// The address with the password of its user part masked, for logs.
std::string redactURL(std::string_view url);

}  // namespace ostrel::update
