// My-IP endpoints of the service: the account's held sessions and their countries.
#include <algorithm>
#include <set>

#include "api_helpers.h"
#include "common/strings.h"
#include "service_api.h"

namespace ostrel::sim {

namespace {

// A larger page_size is lowered to this, not refused; the reply's page_size shows the value
// applied.
constexpr long long kMaxPageSize = 1000;

struct ListFilter {
  std::string showIp;
  std::string countryShort;
  std::optional<bool> online;
};

// Both strings are required even when no filtering is wanted; an empty or blank one matches
// everything. is_online may be absent, which leaves the optional unset, but a null there is an
// error. Each contains() test comes first because j is const and operator[] cannot add a missing
// member.
Result<ListFilter> listFilter(const Json& j) {
  ListFilter f;
  if (!j.contains("show_ip") || !j["show_ip"].is_string()) return Error("show_ip must be a string");
  if (!j.contains("country_short") || !j["country_short"].is_string()) return Error("country_short must be a string");
  f.showIp = trim(j["show_ip"].get<std::string>());
  f.countryShort = trim(j["country_short"].get<std::string>());
  if (j.contains("is_online")) {
    if (!j["is_online"].is_boolean()) return Error("is_online must be true or false");
    f.online = j["is_online"].get<bool>();
  }
  return f;
}

// Strict about the JSON type: 2 passes, while "2" and 2.0 are errors.
Result<long long> intMember(const Json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_number_integer()) return errorf("{} must be an integer", key);
  return j[key].get<long long>();
}

}  // namespace

// POST /rrp/ip/list {"show_ip","country_short",["is_online"],"page","page_size"}
HttpReply ServiceApi::myIpList(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  auto body = jsonObjectBody(req);
  if (!body) return badRequest(r, body.error().message());
  auto f = listFilter(*body);
  if (!f) return badRequest(r, f.error().message());
  auto page = intMember(*body, "page");
  auto size = intMember(*body, "page_size");
  if (!page) return badRequest(r, page.error().message());
  if (!size) return badRequest(r, size.error().message());
  const long long p = std::max(1LL, *page);
  // A page_size of 0 or less means 20, and 5000 becomes 1000. A page below 1 is read as page 1.
  const long long ps = *size < 1 ? 20 : std::min(*size, kMaxPageSize);

  Json results = Json::array();
  long long total = 0;
  long long all = 0;
  // One pass does the counting and the paging: all counts holdings found in the pool before the
  // filters, total those that pass them. The loop runs on after the page is full because total
  // must cover the later matches too.
  for (const Holding& h : state_.holdings(unixNow())) {
    const PoolEntry* e = pool_.find(h.session);
    if (!e) continue;  // preset sessions outside the pool only serve the gateway
    ++all;
    const bool isOnline = online(h.session);
    if (!f->showIp.empty() && e->ip.find(f->showIp) == std::string::npos) continue;
    if (!f->countryShort.empty() && lower(f->countryShort) != lower(e->country->code)) continue;
    if (f->online && *f->online != isOnline) continue;
    // total is still the zero-based position of this match, as it is raised below. Page 2 with
    // page_size 20 takes positions 20 to 39; a page past the end gives an empty list with the
    // right total.
    if (total >= (p - 1) * ps && total < p * ps) {
      Json item;
      item["id"] = h.id;
      item["session"] = h.session;
      item["show_ip"] = e->ip;
      item["country"] = e->country->en;
      item["country_short"] = e->country->code;
      item["state"] = e->state->name;
      item["city"] = e->city->name;
      item["isp"] = e->isp->name;
      item["created_at"] = h.createdAt;
      item["expire_at"] = h.expireAt;
      item["is_online"] = isOnline;
      results.push_back(std::move(item));
    }
    ++total;
  }
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["total"] = total;
  out["total_sum"] = std::to_string(total);
  out["total_all"] = all;
  out["page"] = p;
  out["page_size"] = ps;
  out["results"] = std::move(results);
  return jsonReply(200, out);
}

// GET /rrp/ip/list/countries[?lang=...]
HttpReply ServiceApi::myIpCountries(const Route& r, const HttpRequest& req) {
  if (auto denied = checkToken(r, req)) return *denied;
  const std::string lang = req.queryValue("lang");
  std::set<std::string_view> seen;
  std::vector<const CountryDef*> countries;
  for (const Holding& h : state_.holdings(unixNow())) {
    const PoolEntry* e = pool_.find(h.session);
    // insert().second is true for the first holding of a country, so several sessions there give
    // one row. The set keeps views, which stay valid because the codes belong to the CountryDef
    // and not to the holding.
    if (e && seen.insert(e->country->code).second) countries.push_back(e->country);
  }
  // Without the sort, the order of the rows would follow the order of the holdings.
  std::sort(countries.begin(), countries.end(),
            [](const CountryDef* a, const CountryDef* b) { return a->code < b->code; });
  Json results = Json::array();
  for (const CountryDef* c : countries) {
    Json item;
    item["country_short"] = c->code;
    item["country"] = c->en;
    // lang affects this member alone; country above stays English. Without the parameter lang is
    // empty.
    item["country_name"] = countryName(*c, lang);
    results.push_back(std::move(item));
  }
  Json out;
  out["code"] = 0;
  out["message"] = "";
  out["error"] = "";
  out["results"] = std::move(results);
  return jsonReply(200, out);
}

}  // namespace ostrel::sim
