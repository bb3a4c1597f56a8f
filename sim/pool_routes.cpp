// Pool endpoints of the service: query, options, region tree, extraction.
#include <algorithm>
#include <map>
#include <set>

#include "api_helpers.h"
#include "common/strings.h"
#include "service_api.h"

namespace ostrel::sim {

namespace {

// Upper limit for page_size; larger requests are lowered to it.
constexpr long long kMaxPageSize = 1000;
// Goes out together with kBalanceCode in a failure envelope under HTTP status 200.
constexpr const char* kBalanceWording = "余额不足，请先充值";
constexpr long long kBalanceCode = 10001;

struct PoolFilter {
  std::string country, state, city, asn;
};

bool sameText(std::string_view a, std::string_view b) { return lower(trimView(a)) == lower(trimView(b)); }

// "AS64500", "as64500" and "64500" all match the number 64500. The comparison is on text, so
// "064500" does not match, and a word that is no number matches nothing instead of raising an
// error.
bool matchesAsn(const PoolEntry& e, std::string_view want) {
  std::string w = lower(trimView(want));
  if (hasPrefix(w, "as")) w = w.substr(2);
  return w == std::to_string(e.isp->asn);
}

// Empty filter members match everything.
bool matches(const PoolEntry& e, const PoolFilter& f) {
  // A country may be given by its code or its English name; state and city go by name alone. All
  // filters that are set must hold together.
  if (!f.country.empty() && !sameText(e.country->code, f.country) && !sameText(e.country->en, f.country)) return false;
  if (!f.state.empty() && !sameText(e.state->name, f.state)) return false;
  if (!f.city.empty() && !sameText(e.city->name, f.city)) return false;
  return f.asn.empty() || matchesAsn(e, f.asn);
}

// Trimming here makes a parameter of blanks count as empty, and so as no filter.
PoolFilter filterOf(const HttpRequest& req) {
  return {trim(req.queryValue("country")), trim(req.queryValue("state")), trim(req.queryValue("city")),
          trim(req.queryValue("asn"))};
}

// One pool entry as poolQuery sends it. The state goes out as "region", and country_name carries
// the zhCN name whatever the request says.
Json entryJson(const PoolEntry& e) {
  Json j;
  j["session"] = e.session;
  j["ip"] = e.ip;
  j["country_short"] = e.country->code;
  j["country_long"] = e.country->en;
  j["country_name"] = e.country->zhCN;
  j["region"] = e.state->name;
  j["city"] = e.city->name;
  j["asn"] = e.isp->asn;
  j["latitude"] = e.latitude;
  j["longitude"] = e.longitude;
  j["isp"] = e.isp->name;
  j["domain"] = e.isp->domain;
  j["zipcode"] = e.city->zipcode;
  j["timezone"] = e.city->timezone;
  return j;
}

Json i18nNames(const CountryDef& c) {
  Json j;
  j["en-US"] = c.en;
  j["zh-CN"] = c.zhCN;
  j["zh-TW"] = c.zhTW;
  return j;
}

}  // namespace

// GET /rrp/ip/query?asn=&city=&country=&page=&page_size=&state=
HttpReply ServiceApi::poolQuery(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  if (auto missing = missingQuery(req, {"asn", "city", "country", "page", "page_size", "state"})) {
    return badRequest(r, "missing query parameter " + *missing);
  }
  auto page = pageNumber(req.queryValue("page"), "page");
  auto size = pageNumber(req.queryValue("page_size"), "page_size");
  if (!page) return badRequest(r, page.error().message());
  if (!size) return badRequest(r, size.error().message());
  const long long p = std::max(1LL, *page);
  // A size below 1 means 100 here, while the list of held sessions uses 20.
  const long long ps = *size < 1 ? 100 : std::min(*size, kMaxPageSize);
  const PoolFilter f = filterOf(req);
  Json results = Json::array();
  long long total = 0;
  const long long first = (p - 1) * ps;
  for (const auto& e : pool_.entries()) {
    if (!matches(e, f)) continue;
    // total is the zero-based position of the match until it is raised below. Page 3 with
    // page_size 100 has first = 200 and takes positions 200 to 299; later matches are still
    // counted for total.
    if (total >= first && total < first + ps) results.push_back(entryJson(e));
    ++total;
  }
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["total"] = total;
  out["total_sum"] = std::to_string(total);
  // The size of the whole pool, whatever the filters are.
  out["total_all"] = pool_.entries().size();
  out["page"] = p;
  out["page_size"] = ps;
  out["results"] = std::move(results);
  return jsonReply(200, out);
}

// GET /rrp/ip/options?facet=...[&country=][&state=][&city=][&asn=]
HttpReply ServiceApi::poolOptions(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  const std::string facet = lower(trim(req.queryValue("facet")));
  if (facet.empty()) return badRequest(r, "missing query parameter facet");
  if (facet != "country" && facet != "state" && facet != "city" && facet != "asn") {
    // An unknown facet is answered with HTTP status 200 and 400 in the envelope, unlike a missing
    // one, which goes through badRequest.
    return jsonReply(200, failureEnvelope(r, 400, "unsupported facet: " + facet));
  }
  PoolFilter f = filterOf(req);
  // A facet's own filter would leave only the chosen value: it is ignored.
  if (facet == "country") f.country.clear();
  // With facet=state, country=US and state=Texas this lists the states of the US in the pool, not
  // just Texas. The other filters still apply, so a city given as well would narrow the list to
  // states with a city of that name.
  if (facet == "state") f.state.clear();
  if (facet == "city") f.city.clear();
  if (facet == "asn") f.asn.clear();
  // emplace keeps the first entry seen for a value; the country facet alone reads it, for the
  // translated names. Cities of the same name in different states become one value.
  std::map<std::string, const PoolEntry*> values;  // sorted, distinct
  // Kept as numbers so that they sort by size: as text, 10 would come before 9.
  std::set<uint32_t> asns;
  for (const auto& e : pool_.entries()) {
    if (!matches(e, f)) continue;
    if (facet == "country") values.emplace(std::string(e.country->code), &e);
    if (facet == "state") values.emplace(std::string(e.state->name), &e);
    if (facet == "city") values.emplace(std::string(e.city->name), &e);
    if (facet == "asn") asns.insert(e.isp->asn);
  }
  Json items = Json::array();
  for (const auto& [value, e] : values) {
    Json item;
    item["value"] = value;
    if (facet == "country") item["i18n"] = i18nNames(*e->country);
    items.push_back(std::move(item));
  }
  // Each facet fills just one of the two containers, so one of these loops has nothing to add.
  for (uint32_t asn : asns) items.push_back(Json{{"value", std::to_string(asn)}});
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["facet"] = facet;
  // Must stay above the next line, which moves items away; read afterwards, the count would be
  // wrong.
  out["count"] = items.size();
  out["items"] = std::move(items);
  return jsonReply(200, out);
}

// GET /ip/pool/region/pub/?bid=&utm_i=&utm_t= (public)
HttpReply ServiceApi::regions(const Route& r, const HttpRequest& req) {
  if (auto missing = missingQuery(req, {"bid", "utm_i", "utm_t"})) {
    return badRequest(r, "missing query parameter " + *missing);
  }
  // Only places the pool has entries in, in the table's order.
  std::set<const CityDef*> present;
  // Compares cities by address, which works because pool entries point into the same country table
  // that is walked below. Cities that share a name but lie in different states stay apart.
  for (const auto& e : pool_.entries()) present.insert(e.city);
  Json countries = Json::array();
  for (const auto& c : countryTable()) {
    Json states = Json::array();
    for (const auto& s : c.states) {
      Json cities = Json::array();
      for (const auto& city : s.cities) {
        // Leaves carry no `children` member at all.
        if (present.count(&city)) cities.push_back(Json{{"name", city.name}, {"value", city.name}});
      }
      // The tree is built from the leaves up, so a state with no city in the pool is left out, and
      // so is a country left without states.
      if (!cities.empty()) states.push_back(Json{{"name", s.name}, {"value", s.name}, {"children", cities}});
    }
    if (!states.empty()) countries.push_back(Json{{"name", c.en}, {"value", c.code}, {"children", states}});
  }
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["results"] = std::move(countries);
  return jsonReply(200, out);
}

// POST /rrp/ip/gen {"session_list":[...]}
HttpReply ServiceApi::extract(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  auto body = jsonObjectBody(req);
  if (!body) return badRequest(r, body.error().message());
  // body is not const, so operator[] adds a null for a missing member. The null then fails the
  // array test, and an absent list gets the same answer as one of the wrong type.
  const Json& list = (*body)["session_list"];
  if (!list.is_array()) return badRequest(r, "session_list must be a list of strings");
  std::vector<std::string> sessions;
  // The whole list is checked before the state is touched, so one member that is no string rejects
  // the request with nothing extracted.
  for (const auto& s : list) {
    if (!s.is_string()) return badRequest(r, "session_list must be a list of strings");
    sessions.push_back(s.get<std::string>());
  }
  // An empty list is well-formed, so it gets a failure envelope under HTTP status 200 and not a
  // bad request.
  if (sessions.empty()) return jsonReply(200, failureEnvelope(r, 400, "session_list is empty"));
  // The pool is asked first, so extractionFails() sees just sessions that exist there.
  auto acceptable = [this](const std::string& s) { return pool_.find(s) != nullptr && !extractionFails(s); };
  ExtractOutcome got = state_.extract(sessions, acceptable, unixNow());
  // Too low a balance fails the request as a whole: the reply then has no success or failed lists.
  if (got.insufficient) return jsonReply(200, failureEnvelope(r, kBalanceCode, kBalanceWording));
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["results"] = Json{{"success", got.success}, {"failed", got.failed}};
  return jsonReply(200, out);
}

}  // namespace ostrel::sim
