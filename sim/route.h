#pragma once
// One endpoint of the sim and the fault decoration every endpoint shares.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "faults.h"
#include "http_types.h"

namespace ostrel::sim {

using Json = nlohmann::ordered_json;

struct Route {
  std::string name;        // fault key, e.g. "balance.query"
  std::string method;      // "GET" or "POST"
  std::string path;        // exact, or the beginning when `prefix`
  std::string textMember;  // the envelope's text member ("message", "msg" or "error"); empty: no envelope
  std::function<HttpReply(const HttpRequest&)> run;
  bool prefix = false;
};

HttpReply jsonReply(unsigned status, const Json& body);
HttpReply textReply(unsigned status, std::string body);

// Envelope of a failure: `code` and the route's text member (plus `error`
// where the envelope has one).
Json failureEnvelope(const Route& r, long long code, std::string_view text);

// Finds the route for the request and answers it, applying the endpoint's
// fault when one is set: a body fault replaces the reply (the request takes
// no effect); a fault whose status or code makes the reply a failure answers
// with the envelope alone (no effect either); any other fault decorates the
// normal reply. nullopt when no route has this path.
std::optional<HttpReply> dispatch(const std::vector<Route>& routes, const HttpRequest& req, FaultTable& faults);

}  // namespace ostrel::sim
