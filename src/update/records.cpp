/*
 * Converts the self-update's records to and from JSON. Decoding turns text into a document and
 * then into a struct: parse failures become Error values, absent or null members keep the struct's
 * defaults, and a member of the wrong type is an error, except for sha256. Encoding uses
 * ordered_json, so keys come out in the order they are assigned.
 */
#include "update/records.h"

#include <fmt/format.h>

#include <algorithm>

#include "backend/requests/requests.h"
#include "common/json_members.h"
#include "common/strings.h"

namespace ostrel::update {
namespace {

using json = nlohmann::ordered_json;

// A string member: absent or null keeps "", another type fails.
Status readString(const json& obj, const char* key, std::string& out) {
  return readMember(obj, key, out, [key](const json&, JsonFault) { return errorf("\"{}\" must be a string", key); });
}

}  // namespace

// 512 of 2048 bytes gives 25, and 3000 of 2048 is capped at 100. The early return covers an
// unknown total of -1 and keeps 0 out of the division.
double progressPercent(int64_t downloaded, int64_t total) {
  if (total <= 0) return 0;
  return std::min(100.0, static_cast<double>(downloaded) * 100.0 / static_cast<double>(total));
}

json toJson(const UpdateProgressPayload& p) {
  json j;
  j["stage"] = p.stage;
  if (p.downloaded != 0) j["downloaded"] = p.downloaded;
  // Only 0 is left out; the -1 of an unknown length is sent.
  if (p.total != 0) j["total"] = p.total;
  j["percent"] = progressPercent(p.downloaded, p.total);
  if (!p.message.empty()) j["message"] = p.message;
  return j;
}

json toJson(const UpdateCheckResponse& r) {
  json j;
  j["app"] = r.app;
  j["platform"] = r.platform;
  j["arch"] = r.arch;
  j["current_version"] = r.currentVersion;
  j["latest_version"] = r.latestVersion;
  j["has_update"] = r.hasUpdate;
  j["force"] = r.force;
  j["url"] = r.url;
  return j;
}

Result<LatestManifest> decodeManifest(std::string_view body) {
  if (trimView(body).empty()) return Error("empty body");
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::parse_error& e) {
    return errorf("invalid JSON at byte {}", e.byte);
  } catch (const json::exception&) {
    // A number beyond the range of a double.
    return Error("invalid JSON: number out of range");
  }
  LatestManifest m;
  // A null document gives a manifest of blanks, which fetchManifest then refuses for its missing
  // version.
  if (doc.is_null()) return m;
  if (!doc.is_object()) return Error("manifest must be a JSON object");
  for (auto [key, field] : {std::pair{"app", &m.app}, {"platform", &m.platform}, {"arch", &m.arch},
                            {"version", &m.version}, {"url", &m.url}}) {
    if (auto st = readString(doc, key, *field); !st) return st.error();
  }
  OSTREL_CHECK(readMember(doc, "force", m.force, [](const json&, JsonFault) { return Error("\"force\" must be a boolean"); }));
  // An extra member: a digest of another type counts as not sent.
  if (auto it = doc.find("sha256"); it != doc.end() && it->is_string()) m.sha256 = it->get<std::string>();
  return m;
}

Result<StartUpdateRequest> decodeStartUpdateRequest(std::string_view argument) {
  OSTREL_TRY(json body, backend::parseRequestBody(argument));
  StartUpdateRequest r;
  if (auto st = readString(body, "url", r.url); !st) return backend::invalidRequest(st.error().message());
  return r;
}

}  // namespace ostrel::update
