/*
 * Plain value types that carry filters to the pool client and its answers back; they own their
 * data, so a copy stands alone.
 */
#pragma once
// The IP pool as the rest of the program sees it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel::domain::ippool {

struct IP {
  std::string Session;
  // Shares the struct's name, which C++ allows only while the struct declares no constructor;
  // adding one breaks the build.
  std::string IP;
  std::string CountryShort;
  std::string CountryLong;
  std::string CountryName;
  std::string State;
  std::string City;
  uint32_t ASN = 0;
  double Latitude = 0;
  double Longitude = 0;
  std::string ISP;
  std::string Domain;
  std::string Zipcode;
  std::string Timezone;
};

struct QueryFilter {
  std::string Country, State, City, ASN;
  int64_t Page = 0;
  int64_t PageSize = 0;
};

struct QueryResult {
  int64_t Total = 0;
  std::string TotalSum;
  int64_t TotalAll = 0;
  int64_t Page = 0;
  int64_t PageSize = 0;
  std::vector<IP> Results;
};

struct OptionFilter {
  std::string Facet, Country, State, City, ASN;
};

struct OptionItem {
  std::string Value;
  std::map<std::string, std::string> I18n;
};

struct OptionResult {
  std::string Facet;
  int64_t Count = 0;
  std::vector<OptionItem> Items;
};

// Children are held by value, so copying a node copies the whole tree below it; a leaf has an
// empty list.
struct RegionNode {
  std::string Name;
  std::string Value;
  std::vector<RegionNode> Children;
};

struct RegionResult {
  std::vector<RegionNode> Results;
};

}  // namespace ostrel::domain::ippool
