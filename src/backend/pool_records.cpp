/*
 * Copies pool and account IP query results into JSON objects whose members keep the order in which
 * they are written here. The paged queries share one envelope of totals, page figures and a
 * "results" list, and each list is filled by a small per-item builder. Lists start as explicit
 * arrays, so an empty result goes out as [] and not as null.
 */
#include "backend/pool_records.h"

namespace ostrel::backend {
namespace {

using json = nlohmann::ordered_json;

// The `State` field goes out under "region" here, while `myIPItem` sends its own as "state"; the
// two item forms are not interchangeable.
json ipPoolItem(const domain::ippool::IP& ip) {
  return json{{"session", ip.Session},         {"ip", ip.IP},
              {"country_short", ip.CountryShort}, {"country_long", ip.CountryLong},
              {"country_name", ip.CountryName}, {"region", ip.State},
              {"city", ip.City},               {"asn", ip.ASN},
              {"latitude", ip.Latitude},       {"longitude", ip.Longitude},
              {"isp", ip.ISP},                 {"domain", ip.Domain},
              {"zipcode", ip.Zipcode},         {"timezone", ip.Timezone}};
}

json myIPItem(const domain::myip::IP& ip) {
  return json{{"id", ip.ID},
              {"session", ip.Session},
              {"show_ip", ip.ShowIP},
              {"country", ip.Country},
              {"country_short", ip.CountryShort},
              {"state", ip.State},
              {"city", ip.City},
              {"isp", ip.ISP},
              {"created_at", ip.CreatedAt},
              {"expire_at", ip.ExpireAt},
              {"is_online", ip.IsOnline}};
}

}  // namespace

// The totals and page figures are copied as given and not worked out from the list, so "total"
// need not equal the length of "results".
json queryIPPoolResponse(const domain::ippool::QueryResult& r) {
  json results = json::array();
  for (const auto& ip : r.Results) results.push_back(ipPoolItem(ip));
  return json{{"total", r.Total},   {"total_sum", r.TotalSum},  {"total_all", r.TotalAll},
              {"page", r.Page},     {"page_size", r.PageSize},  {"results", std::move(results)}};
}

json queryIPPoolOptionsResponse(const domain::ippool::OptionResult& r) {
  json items = json::array();
  for (const auto& it : r.Items) {
    json item{{"value", it.Value}};
    // The key is present only when there is a text for it; a reader has to test for it rather than
    // expect an empty string.
    if (!it.I18n.empty()) item["i18n"] = it.I18n;
    items.push_back(std::move(item));
  }
  return json{{"facet", r.Facet}, {"count", r.Count}, {"items", std::move(items)}};
}

// Calls itself for each level of the tree, so the output nests as deep as the input. A node A with
// one leaf B gives [{"name":A,"value":..,"children":[{"name":B,"value":..}]}], and B has no
// "children" key.
json mapRegionNodeResponses(const std::vector<domain::ippool::RegionNode>& nodes) {
  json out = json::array();
  for (const auto& n : nodes) {
    json node{{"name", n.Name}, {"value", n.Value}};
    if (!n.Children.empty()) node["children"] = mapRegionNodeResponses(n.Children);
    out.push_back(std::move(node));
  }
  return out;
}

json queryIPPoolRegionsResponse(const domain::ippool::RegionResult& r) {
  return json{{"results", mapRegionNodeResponses(r.Results)}};
}

json queryMyIPsResponse(const domain::myip::QueryResult& r) {
  json results = json::array();
  for (const auto& ip : r.Results) results.push_back(myIPItem(ip));
  return json{{"total", r.Total},   {"total_sum", r.TotalSum},  {"total_all", r.TotalAll},
              {"page", r.Page},     {"page_size", r.PageSize},  {"results", std::move(results)}};
}

// The country list has no totals or page figures, only "results".
json queryMyIPCountriesResponse(const std::vector<domain::myip::Country>& list) {
  json results = json::array();
  for (const auto& c : list) {
    results.push_back(
        json{{"country_short", c.CountryShort}, {"country", c.Country}, {"country_name", c.CountryName}});
  }
  return json{{"results", std::move(results)}};
}

}  // namespace ostrel::backend
