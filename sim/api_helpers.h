#pragma once
// Small pieces shared by the service's endpoints.
#include <atomic>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "geo_table.h"
#include "http_types.h"
#include "route.h"

namespace ostrel::sim {

// The service's clock: the wall clock plus what the admin endpoint "clock" has
// moved it on by, so tests see tokens and holdings expire without waiting.
inline std::atomic<long long>& clockAdvance() {
  static std::atomic<long long> seconds{0};
  return seconds;
}
inline long long unixNow() { return static_cast<long long>(std::time(nullptr)) + clockAdvance().load(); }

// HTTP 400 with the envelope carrying code 400 and `why`.
HttpReply badRequest(const Route& r, std::string_view why);

// The first of `keys` missing from the query string, if any.
std::optional<std::string> missingQuery(const HttpRequest& req, std::initializer_list<const char*> keys);

// The body as a JSON object; requires a JSON content type.
Result<Json> jsonObjectBody(const HttpRequest& req);

// "zh-TW"/"zh-HK"/"zh-Hant..." → Traditional, "zh"/"zh-CN"/"zh-Hans..." →
// Simplified, anything else → English.
std::string_view countryName(const CountryDef& c, std::string_view lang);

// Page numbers as the service reads them: a missing or non-numeric value is an error.
Result<long long> pageNumber(const std::string& text, std::string_view name);

}  // namespace ostrel::sim
