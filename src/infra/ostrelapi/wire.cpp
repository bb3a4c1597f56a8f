/*
 * Reads typed members out of a parsed reply for the decoders. The readers look a member up through
 * member, take null or absence as the zero value, and throw DecodeError through wrongType when the
 * type does not fit; code alone does its own lookup.
 */
#include "infra/ostrelapi/wire.h"

#include <fmt/format.h>

#include "infra/ostrelapi/flexible_code.h"

namespace ostrel::infra::ostrelapi::wire {
namespace {

const Json* member(const Json& obj, const char* key) {
  // find also gives end() when obj is not an object, so its members then read as absent.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(const Json& v, const char* key, const char* want) {
  throw DecodeError(fmt::format("json: cannot unmarshal {} into field {} of type {}", v.type_name(), key, want));
}

}  // namespace

std::string str(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_string()) wrongType(*v, key, "string");
  return v->get<std::string>();
}

int64_t i64(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (v == nullptr) return 0;
  // 5.0 is parsed as a floating-point number and is refused here.
  if (!v->is_number_integer()) wrongType(*v, key, "int64");
  // Without this check 9223372036854775808, one above INT64_MAX, would turn negative in the
  // conversion.
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) wrongType(*v, key, "int64");
  return v->get<int64_t>();
}

uint32_t u32(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (v == nullptr) return 0;
  // The parser stores non-negative integers as unsigned, so -1 and 1.5 fail the first test and
  // 4294967296 the second.
  if (!v->is_number_unsigned() || v->get<uint64_t>() > UINT32_MAX) wrongType(*v, key, "uint32");
  return static_cast<uint32_t>(v->get<uint64_t>());
}

double f64(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (v == nullptr) return 0;
  if (!v->is_number()) wrongType(*v, key, "float64");
  return v->get<double>();
}

bool boolean(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) wrongType(*v, key, "bool");
  return v->get<bool>();
}

const Json& object(const Json& obj, const char* key) {
  // Static because a reference is returned; otherwise the result points into obj, which must
  // outlive it.
  static const Json empty = Json::object();
  const Json* v = member(obj, key);
  if (v == nullptr) return empty;
  if (!v->is_object()) wrongType(*v, key, "object");
  return *v;
}

const Json& array(const Json& obj, const char* key) {
  static const Json empty = Json::array();
  const Json* v = member(obj, key);
  if (v == nullptr) return empty;
  if (!v->is_array()) wrongType(*v, key, "array");
  return *v;
}

int64_t code(const Json& obj) {
  auto it = obj.find("code");
  if (it == obj.end()) return 0;
  // The raw JSON text is passed on, so a string code keeps its quotes and a null code arrives as
  // null instead of counting as absent.
  auto c = flexibleCode(it->dump());
  if (!c) throw DecodeError("code: " + c.error().message());
  return *c;
}

Envelope envelope(const Json& obj) {
  return Envelope{code(obj), str(obj, "message"), str(obj, "error")};
}

}  // namespace ostrel::infra::ostrelapi::wire
