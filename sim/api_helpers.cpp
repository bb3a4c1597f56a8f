/*
 * Checks and converts request input, handing problems back as values instead of exceptions so that
 * the caller decides which reply to send.
 */
#include "api_helpers.h"

#include "common/strings.h"

namespace ostrel::sim {

HttpReply badRequest(const Route& r, std::string_view why) { return jsonReply(400, failureEnvelope(r, 400, why)); }

std::optional<std::string> missingQuery(const HttpRequest& req, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (!req.hasQuery(k)) return std::string(k);
  }
  return std::nullopt;
}

Result<Json> jsonObjectBody(const HttpRequest& req) {
  if (!hasPrefix(lower(req.contentType), "application/json")) {
    return Error("content type must be application/json");
  }
  // With exceptions off, broken syntax yields a discarded value; valid JSON that is no object,
  // such as [1], ends in the same error.
  Json j = Json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("body must be a JSON object");
  return j;
}

std::string_view countryName(const CountryDef& c, std::string_view lang) {
  const std::string l = lower(trimView(lang));
  if (hasPrefix(l, "zh-tw") || hasPrefix(l, "zh-hk") || hasPrefix(l, "zh-hant")) return c.zhTW;
  // Plain zh must match whole, so an unlisted tag such as zh-mo falls through to English.
  if (l == "zh" || hasPrefix(l, "zh-cn") || hasPrefix(l, "zh-hans") || hasPrefix(l, "zh-sg")) return c.zhCN;
  return c.en;
}

Result<long long> pageNumber(const std::string& text, std::string_view name) {
  auto n = parseInt(trimView(text));
  if (!n) return errorf("{} must be an integer", name);
  return *n;
}

}  // namespace ostrel::sim
