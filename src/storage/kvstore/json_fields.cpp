#include "storage/kvstore/json_fields.h"

#include <fmt/format.h>

#include <limits>

namespace ostrel::storage::kvstore {

namespace {

// "[json.exception.parse_error.101] parse error at ..." → "parse error at ...".
std::string withoutExceptionTag(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

Result<Json> parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Error(withoutExceptionTag(e.what()));
  }
}

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Status requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) return errorf("{}: want an object, got {}", what, value.type_name());
  return ok();
}

Status readInt(const Json& object, const char* name, int64_t& out) {
  const Json* v = member(object, name);
  if (v == nullptr) return ok();
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return errorf("{}: {} out of range", name, u);
    out = static_cast<int64_t>(u);
    return ok();
  }
  if (!v->is_number_integer()) return errorf("{}: want an integer, got {}", name, v->dump());
  out = v->get<int64_t>();
  return ok();
}

Status readString(const Json& object, const char* name, std::string& out) {
  const Json* v = member(object, name);
  if (v == nullptr) return ok();
  if (!v->is_string()) return errorf("{}: want a string, got {}", name, v->type_name());
  out = v->get<std::string>();
  return ok();
}

}  // namespace ostrel::storage::kvstore
