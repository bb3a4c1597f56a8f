/*
 * Carries a request through the steps that endpoints share and gives each failure the endpoint's
 * own wording. perform sends and returns a reply of any status, parseBody and decodeFailure serve
 * the decodeReply template, and judge turns status and envelope into success or an error. Callers
 * run them in that order, since judge needs the decoded envelope.
 */
#include "infra/ostrelapi/exchange.h"

#include <fmt/format.h>

#include "domain/balance/balance.h"
#include "infra/ostrelapi/trace.h"

namespace ostrel::infra::ostrelapi {

Result<HttpResponse> perform(const HttpClient& http, const Context& ctx, const Endpoint& ep, HttpRequest req) {
  req.method = std::string(ep.method);
  auto built = HttpClient::CheckURL(req.url);
  // Logged before the check result is acted on, so a URL that does not parse still leaves a
  // request line.
  if (httpDebugEnabled()) logRequest(ep.api, ep.method, req.url);
  if (!built) return wrap(ep.buildText, built.error());
  auto resp = http.Do(ctx, req);
  if (!resp) {
    // The stage tells whether the reply's headers had arrived, which selects the read text over
    // the send text.
    const auto* stageErr = as<HttpStageError>(resp.error());
    bool reading = stageErr != nullptr && stageErr->stage() == HttpStage::Read;
    if (ep.traceReply && httpDebugEnabled()) logError(ep.api, reading ? "read_response" : "request", resp.error());
    return wrap(reading ? ep.readText : ep.sendText, resp.error());
  }
  if (ep.traceReply && httpDebugEnabled()) logResponse(ep.api, resp->status, resp->body);
  return resp;
}

Error decodeFailure(const Endpoint& ep, const HttpResponse& resp, std::string_view why) {
  std::string text(ep.decodeText);
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, excerpt(resp.body));
  Error err = Error(std::string(why)).wrap(text);
  if (ep.traceReply && httpDebugEnabled()) logError(ep.api, "parse_response", err);
  return err;
}

// Failure is signalled through err alone; the value returned with it is a placeholder. A null body
// becomes an empty object, so decoders can look up members as usual.
wire::Json parseBody(const Endpoint& ep, const HttpResponse& resp, std::optional<Error>& err) {
  try {
    wire::Json doc = wire::Json::parse(resp.body);
    if (doc.is_null()) return wire::Json::object();
    if (!doc.is_object()) throw wire::DecodeError(fmt::format("json: cannot unmarshal {} into reply object", doc.type_name()));
    return doc;
  } catch (const std::exception& e) {
    err = decodeFailure(ep, resp, e.what());
    return {};
  }
}

Status judge(const Endpoint& ep, long status, const wire::Envelope& env) {
  if (status == 200 && (env.code == 0 || env.code == 200)) return ok();
  // With status 200 and code 5 the text starts with the rejected prefix; with status 500 it starts
  // with the failed prefix and includes the status, whatever the code.
  std::string text =
      status == 200
          ? fmt::format("{}: code={} message={} error={}", ep.rejectedPrefix, env.code, env.message, env.error)
          : fmt::format("{}: status={} code={} message={} error={}", ep.failedPrefix, status, env.code, env.message,
                        env.error);
  if (!domain::balance::NamesInsufficientBalance(text)) return Error(std::move(text));
  // Recognised here, where the service's words come in, so that callers
  // match the identity.
  return Error(std::make_shared<ErrorNode>(std::move(text), domain::balance::ErrBalanceInsufficient.shared()));
}

}  // namespace ostrel::infra::ostrelapi
