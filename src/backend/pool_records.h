#pragma once
// Response records of the IP pool and of the account's own IPs.
#include <nlohmann/json.hpp>

#include <vector>

#include "domain/ippool/records.h"
#include "domain/myip/records.h"

namespace ostrel::backend {

nlohmann::ordered_json queryIPPoolResponse(const domain::ippool::QueryResult& r);
nlohmann::ordered_json queryIPPoolOptionsResponse(const domain::ippool::OptionResult& r);
// `mapRegionNodeResponses`: children left out when a node has none.
nlohmann::ordered_json mapRegionNodeResponses(const std::vector<domain::ippool::RegionNode>& nodes);
nlohmann::ordered_json queryIPPoolRegionsResponse(const domain::ippool::RegionResult& r);
nlohmann::ordered_json queryMyIPsResponse(const domain::myip::QueryResult& r);
nlohmann::ordered_json queryMyIPCountriesResponse(const std::vector<domain::myip::Country>& list);

}  // namespace ostrel::backend
