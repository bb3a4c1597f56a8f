/*
 * Answers a request from a table of routes and lets a stored fault replace, refuse or edit the
 * reply. dispatch picks the route and takes its fault, faultReply decides whether the route's
 * handler runs at all, and decorate rewrites the JSON envelope that comes out.
 */
#include "route.h"

#include <algorithm>

namespace ostrel::sim {

namespace {

constexpr std::string_view kCodeMark = "\"\\u0001code\\u0001\"";

// Applies the fault's envelope members to a JSON body; `code` is spliced in
// as written so forms like 200.0 or " 0 " reach the client byte for byte.
std::string decorate(const std::string& body, const Fault& f, const std::string& textMember) {
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return body;
  if (f.message) j[textMember] = *f.message;
  if (f.error) j["error"] = *f.error;
  if (f.dropCode) {
    j.erase("code");
  } else if (f.codeJson) {
    // Assigned as a plain string so that dump() leaves a known text to swap for codeJson
    // afterwards; parsing codeJson instead would normalise its spelling.
    j["code"] = "\x01" "code" "\x01";
  }
  std::string out = j.dump();
  if (!f.dropCode && f.codeJson) {
    if (auto at = out.find(kCodeMark); at != std::string::npos) out.replace(at, kCodeMark.size(), *f.codeJson);
  }
  return out;
}

HttpReply faultReply(const Route& r, const HttpRequest& req, const Fault& f) {
  // Decided before run, so the handler changes no state. Without an explicit status, html answers
  // 502 and a plain body 200.
  if (f.body || f.html) {
    const unsigned status = f.status.value_or(f.html ? 502 : 200);
    HttpReply rep = textReply(status, f.html ? htmlErrorPage(status) : *f.body);
    rep.contentType = f.html ? "text/html; charset=utf-8"
                             : (f.contentType.empty() ? "text/plain; charset=utf-8" : f.contentType);
    return rep;
  }
  if (!r.textMember.empty() && f.rejects()) {
    // The envelope starts with code 0 and an empty text; decorate then changes only the members
    // the fault names.
    HttpReply rep = jsonReply(f.status.value_or(200), failureEnvelope(r, 0, ""));
    rep.body = decorate(rep.body, f, r.textMember);
    return rep;
  }
  HttpReply rep = r.run(req);
  if (f.status) rep.status = *f.status;
  if (!r.textMember.empty()) rep.body = decorate(rep.body, f, r.textMember);
  return rep;
}

}  // namespace

HttpReply jsonReply(unsigned status, const Json& body) {
  HttpReply rep;
  rep.status = status;
  rep.contentType = "application/json; charset=utf-8";
  rep.body = body.dump();
  return rep;
}

HttpReply textReply(unsigned status, std::string body) {
  HttpReply rep;
  rep.status = status;
  rep.contentType = "text/plain; charset=utf-8";
  rep.body = std::move(body);
  return rep;
}

Json failureEnvelope(const Route& r, long long code, std::string_view text) {
  Json j;
  j["code"] = code;
  j[r.textMember.empty() ? std::string("message") : r.textMember] = text;
  if (r.textMember == "message") j["error"] = "";
  return j;
}

std::optional<HttpReply> dispatch(const std::vector<Route>& routes, const HttpRequest& req, FaultTable& faults) {
  const Route* samePath = nullptr;
  for (const auto& r : routes) {
    const bool pathMatches = r.prefix ? req.path.compare(0, r.path.size(), r.path) == 0 : r.path == req.path;
    if (!pathMatches) continue;
    samePath = &r;
    // The search goes on after a wrong method, since a later route may serve the same path with
    // another one.
    if (r.method != req.method) continue;
    auto f = faults.take(r.name);
    if (!f) return r.run(req);
    HttpReply rep = faultReply(r, req, *f);
    rep.delay = std::chrono::milliseconds(f->delayMs);
    return rep;
  }
  if (!samePath) return std::nullopt;
  HttpReply rep = textReply(405, "405 method not allowed");
  rep.headers.emplace_back("Allow", samePath->method);
  return rep;
}

}  // namespace ostrel::sim
