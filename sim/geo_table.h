#pragma once
// The places the generated pool is drawn from: countries with their names in
// English, Simplified and Traditional Chinese, their residential ISPs, states
// and cities. Fixed data; the pool generator picks from it with a seed.
#include <cstdint>
#include <span>
#include <string_view>

namespace ostrel::sim {

struct CityDef {
  std::string_view name;
  double latitude;
  double longitude;
  std::string_view zipcode;
  std::string_view timezone;
};

struct StateDef {
  std::string_view name;
  std::span<const CityDef> cities;
};

struct IspDef {
  std::string_view name;
  uint32_t asn;
  std::string_view domain;
};

struct CountryDef {
  std::string_view code;  // ISO 3166-1 alpha-2
  std::string_view en;
  std::string_view zhCN;
  std::string_view zhTW;
  std::span<const IspDef> isps;
  std::span<const StateDef> states;
};

std::span<const CountryDef> countryTable();
const CountryDef* findCountry(std::string_view code);  // case-insensitive

}  // namespace ostrel::sim
