#include "infra/ipgeo/parsers.h"

#include <nlohmann/json.hpp>

#include "common/strings.h"

namespace ostrel::infra::ipgeo {
namespace {

using Json = nlohmann::json;

Result<Json> parseObject(std::string_view body) {
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return Error("decode geolocation reply: invalid JSON");
  if (!j.is_object()) return Error("decode geolocation reply: not a JSON object");
  return j;
}

// A missing or null member reads as empty; any other non-string is an error,
// as a typed decoder would report it.
Result<std::string> member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return errorf("decode geolocation reply: member {} is not a string", key);
  return trim(it->get_ref<const std::string&>());
}

std::string upperCode(std::string_view s) {
  std::string out(trimView(s));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The common shape: IP, country name and country code under the given keys
// (an empty name key leaves Country empty).
Result<Info> readShape(const Json& j, const char* ipKey, const char* nameKey, const char* codeKey) {
  Info info;
  OSTREL_TRY(info.IP, member(j, ipKey));
  if (nameKey[0] != '\0') {
    OSTREL_TRY(info.Country, member(j, nameKey));
  }
  OSTREL_TRY(std::string code, member(j, codeKey));
  info.CountryCode = upperCode(code);
  return info;
}

Result<Info> parseShape(std::string_view body, const char* ipKey, const char* nameKey, const char* codeKey) {
  OSTREL_TRY(Json j, parseObject(body));
  return readShape(j, ipKey, nameKey, codeKey);
}

}  // namespace

const Error ErrStatusNotSuccess("request status not success");

Result<Info> parseIPInfo(std::string_view body) { return parseShape(body, "ip", "", "country"); }

Result<Info> parseIPAPI(std::string_view body) {
  OSTREL_TRY(Json j, parseObject(body));
  OSTREL_TRY(std::string status, member(j, "status"));
  if (lower(status) != "success") return ErrStatusNotSuccess;
  return readShape(j, "query", "country", "countryCode");
}

Result<Info> parseIPSB(std::string_view body) { return parseShape(body, "ip", "country", "country_code"); }

Result<Info> parseIfconfig(std::string_view body) { return parseShape(body, "ip", "country", "country_iso"); }

}  // namespace ostrel::infra::ipgeo
