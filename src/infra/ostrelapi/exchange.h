#pragma once
// The steps every endpoint shares: build, trace, send, read, decode, judge.
#include <functional>
#include <string>
#include <string_view>

#include "common/context.h"
#include "common/result.h"
#include "infra/ostrelapi/http_client.h"
#include "infra/ostrelapi/wire.h"

namespace ostrel::infra::ostrelapi {

// One endpoint's name and failure texts ("%w" formats).
struct Endpoint {
  std::string_view api;
  std::string_view method;
  std::string_view buildText;
  std::string_view sendText;
  std::string_view readText;
  std::string_view decodeText;  // with "; body=%s" when decode failures quote the body
  std::string_view rejectedPrefix;  // e.g. "balance query rejected"
  std::string_view failedPrefix;    // e.g. "balance query failed"
  bool traceReply = false;          // response and error lines (sign-in exchanges)
};

// Checks the URL, writes the request line, sends and reads the reply.
Result<HttpResponse> perform(const HttpClient& http, const Context& ctx, const Endpoint& ep, HttpRequest req);

// Parses the body as a JSON object (or null) and runs `decode` on it; parse
// and type errors give the endpoint's decode text, with the body excerpt
// when the text asks for it.
template <typename T>
Result<T> decodeReply(const Endpoint& ep, const HttpResponse& resp, const std::function<T(const wire::Json&)>& decode);

Error decodeFailure(const Endpoint& ep, const HttpResponse& resp, std::string_view why);
wire::Json parseBody(const Endpoint& ep, const HttpResponse& resp, std::optional<Error>& err);

// Success only on status 200 with code 0 or 200; otherwise the rejected or
// failed text with code, message and error.
Status judge(const Endpoint& ep, long status, const wire::Envelope& env);

template <typename T>
Result<T> decodeReply(const Endpoint& ep, const HttpResponse& resp, const std::function<T(const wire::Json&)>& decode) {
  std::optional<Error> err;
  wire::Json doc = parseBody(ep, resp, err);
  if (err) return *err;
  try {
    return decode(doc);
  } catch (const std::exception& e) {
    return decodeFailure(ep, resp, e.what());
  }
}

}  // namespace ostrel::infra::ostrelapi

namespace ostrel::infra::ostrelapi {

// Every trailing "/" removed, so paths join with exactly one.
inline std::string stripTrailingSlashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

inline std::pair<std::string, std::string> bearer(std::string_view token) {
  return {"Authorization", "Bearer " + std::string(token)};
}
inline std::pair<std::string, std::string> jsonContent() { return {"Content-Type", "application/json"}; }

}  // namespace ostrel::infra::ostrelapi
