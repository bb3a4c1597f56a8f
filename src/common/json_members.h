#pragma once
// Reading optional members of a JSON object, for every decoder of outside or
// stored JSON: an absent or null member keeps the caller's value, a member of
// another type is a fault. The caller words the failure, since each format
// has its own texts.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel {

enum class JsonFault {
  None,
  WrongType,
  OutOfRange,  // an unsigned integer above int64_t's range
};

// The member, or nullptr when absent or null.
template <class J>
const J* optionalMember(const J& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

inline JsonFault readJsonValue(const auto& v, std::string& out) {
  if (!v.is_string()) return JsonFault::WrongType;
  out = v.template get_ref<const std::string&>();
  return JsonFault::None;
}

inline JsonFault readJsonValue(const auto& v, bool& out) {
  if (!v.is_boolean()) return JsonFault::WrongType;
  out = v.template get<bool>();
  return JsonFault::None;
}

// Integers only: a float such as 5.0 is of the wrong type.
inline JsonFault readJsonValue(const auto& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return JsonFault::OutOfRange;
    out = static_cast<int64_t>(u);
    return JsonFault::None;
  }
  if (!v.is_number_integer()) return JsonFault::WrongType;
  out = v.template get<int64_t>();
  return JsonFault::None;
}

// Reads an optional member into `out` (std::string, bool or int64_t). On a
// fault `out` keeps its value and `onFault(member, fault)` gives the error.
template <class J, class T, class OnFault>
Status readMember(const J& object, std::string_view key, T& out, OnFault onFault) {
  const J* v = optionalMember(object, key);
  if (v == nullptr) return ok();
  const JsonFault fault = readJsonValue(*v, out);
  if (fault == JsonFault::None) return ok();
  return Error(onFault(*v, fault));
}

}  // namespace ostrel
