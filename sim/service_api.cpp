/*
 * Serves the account endpoints from a table of routes built in the constructor; handle passes each
 * request to dispatch, which applies faults before a handler sees it. login issues the token that
 * userSub and balance demand through checkToken before they do anything else. Whether a session is
 * online or fails extraction is not stored but hashed from the seed and the session name, so
 * repeated questions get the same answer.
 */
#include "service_api.h"

#include "api_helpers.h"
#include "common/strings.h"
#include "rng.h"

namespace ostrel::sim {

namespace {
// Separate salts give the two questions separate hash inputs; with a shared one, the same hash
// would decide both online and extractionFails for a session.
constexpr uint64_t kOnlineSalt = 0x6F6E6C696E65ULL;
constexpr uint64_t kExtractSalt = 0x65787472616374ULL;
}  // namespace

ServiceApi::ServiceApi(const Pool& pool, SimState& state, TokenIssuer& tokens, FaultTable& faults,
                       ServiceAccount account)
    : pool_(pool), state_(state), tokens_(tokens), faults_(faults), account_(std::move(account)) {
  // The handler finds its Route by index at call time. It also captures `this`, so the object has
  // to stay where it was built: the routes of a copy would call into the original.
  auto bind = [this](HttpReply (ServiceApi::*fn)(const Route&, const HttpRequest&), size_t index) {
    return [this, fn, index](const HttpRequest& req) { return (this->*fn)(routes_[index], req); };
  };
  struct Def {
    const char* name;
    const char* method;
    const char* path;
    const char* textMember;
    HttpReply (ServiceApi::*fn)(const Route&, const HttpRequest&);
  };
  // The names are fault keys and have to match those in faultEndpoints(), or --fault refuses them.
  // The paths are matched exactly because `prefix` stays false, so /rrp/ip/list does not swallow
  // /rrp/ip/list/countries.
  const Def defs[] = {
      {"auth.login", "POST", "/auth/client/login/", "msg", &ServiceApi::login},
      {"auth.user_sub", "GET", "/user/sub/", "error", &ServiceApi::userSub},
      {"balance.query", "GET", "/rrp/ip/balance", "message", &ServiceApi::balance},
      {"ippool.query", "GET", "/rrp/ip/query", "message", &ServiceApi::poolQuery},
      {"ippool.options", "GET", "/rrp/ip/options", "message", &ServiceApi::poolOptions},
      {"ippool.regions", "GET", "/ip/pool/region/pub/", "message", &ServiceApi::regions},
      {"ippool.extract", "POST", "/rrp/ip/gen", "message", &ServiceApi::extract},
      {"myip.query", "POST", "/rrp/ip/list", "message", &ServiceApi::myIpList},
      {"myip.countries", "GET", "/rrp/ip/list/countries", "message", &ServiceApi::myIpCountries},
  };
  routes_.reserve(std::size(defs));
  for (const auto& d : defs) {
    routes_.push_back(Route{d.name, d.method, d.path, d.textMember, nullptr});
    // Bound after the push, when the route's index is known to be size() - 1.
    routes_.back().run = bind(d.fn, routes_.size() - 1);
  }
}

std::optional<HttpReply> ServiceApi::handle(const HttpRequest& req) { return dispatch(routes_, req, faults_); }

bool ServiceApi::online(const std::string& session) const {
  // The remainder runs from 0 to 9 and 0 to 7 count as online, so about eight sessions in ten are.
  return stableHash(account_.seed ^ kOnlineSalt, session) % 10 < 8;
}

bool ServiceApi::extractionFails(const std::string& session) const {
  // The top 53 bits scaled by 2^-53 give a draw in [0, 1). With the strict comparison below, a
  // rate of 0 fails no session and a rate of 1 fails them all.
  const double draw = static_cast<double>(stableHash(account_.seed ^ kExtractSalt, session) >> 11) *
                      (1.0 / 9007199254740992.0);
  return draw < account_.extractFailRate;
}

std::optional<HttpReply> ServiceApi::checkToken(const Route& r, const HttpRequest& req) const {
  constexpr std::string_view kBearer = "Bearer ";
  const std::string_view auth = req.authorization;
  if (hasPrefix(auth, kBearer) && tokens_.valid(auth.substr(kBearer.size()), unixNow())) return std::nullopt;
  return jsonReply(401, failureEnvelope(r, 401, "token is missing, invalid or expired"));
}

// POST /auth/client/login/ {"target_url":0,"email":...,"passwd":...}
HttpReply ServiceApi::login(const Route& r, const HttpRequest& req) {
  auto body = jsonObjectBody(req);
  if (!body) return badRequest(r, body.error().message());
  const Json& j = *body;
  // contains() has to come before each lookup: operator[] on a const JSON object is undefined for
  // an absent key. target_url is checked for its type only; its value is not used.
  if (!j.contains("email") || !j["email"].is_string() || !j.contains("passwd") || !j["passwd"].is_string() ||
      !j.contains("target_url") || !j["target_url"].is_number_integer()) {
    return badRequest(r, "email, passwd and target_url are required");
  }
  const std::string email = j["email"].get<std::string>();
  // The email is compared without regard to case, the password exactly. Either mismatch gives the
  // same reply, which keeps the four members of a successful one.
  if (lower(email) != lower(account_.email) || j["passwd"].get<std::string>() != account_.password) {
    Json out;
    out["code"] = 401;
    out["msg"] = "incorrect email or password";
    out["expire"] = 0;
    out["token"] = "";
    return jsonReply(401, out);
  }
  const auto at = account_.email.find('@');
  const auto issued = tokens_.issue(account_.email.substr(0, at), unixNow());
  Json out;
  out["code"] = 200;
  out["msg"] = "success";
  out["expire"] = issued.exp;
  out["token"] = issued.token;
  return jsonReply(200, out);
}

// GET /user/sub/?bid=&page=1&page_size=999&utm_i=&utm_t=
HttpReply ServiceApi::userSub(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  if (auto missing = missingQuery(req, {"bid", "page", "page_size", "utm_i", "utm_t"})) {
    return badRequest(r, "missing query parameter " + *missing);
  }
  Json backup;
  backup["suname"] = account_.backupUser;
  backup["passwd"] = account_.backupPassword;
  backup["supper"] = 0;
  Json main;
  main["suname"] = account_.gatewayUser;
  main["passwd"] = account_.gatewayPassword;
  main["supper"] = 1;
  Json out;
  out["code"] = 0;
  out["error"] = "";
  out["total"] = 2;
  // The preferred sub-account comes second, as the service lists them by creation.
  out["results"] = Json::array({backup, main});
  return jsonReply(200, out);
}

// GET /rrp/ip/balance
HttpReply ServiceApi::balance(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  // One copy taken under the state's lock, so the three figures belong to the same moment.
  const Balance b = state_.balance();
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["results"] = Json{{"rrp_ip_surplus", b.surplus}, {"rrp_ip_used", b.used}, {"rrp_ip_all_amount", b.allAmount}};
  return jsonReply(200, out);
}

}  // namespace ostrel::sim
