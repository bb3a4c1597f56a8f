/*
 * Value types for the account's IP queries: a filter goes out, and a page of records or a list of
 * countries comes back.
 */
#pragma once
// The account's own IPs within their rental period.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::domain::myip {

struct IP {
  int64_t ID = 0;
  std::string Session;
  std::string ShowIP;
  std::string Country;
  std::string CountryShort;
  std::string State;
  std::string City;
  std::string ISP;
  int64_t CreatedAt = 0;
  int64_t ExpireAt = 0;
  bool IsOnline = false;
};

struct QueryFilter {
  std::string ShowIP;
  std::string CountryShort;
  // Unset, true and false are three states; a plain bool could not tell "not asked" from
  // "offline".
  std::optional<bool> IsOnline;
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

struct Country {
  std::string CountryShort;
  // Has the struct's own name, so the struct must stay without declared constructors.
  std::string Country;
  std::string CountryName;
};

}  // namespace ostrel::domain::myip
