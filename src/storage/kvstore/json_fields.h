#pragma once
// Reading the members of a stored JSON record: a missing or null member reads
// as 0 or empty, members of another type fail, unknown members are ignored.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel::storage::kvstore {

using Json = nlohmann::ordered_json;

// Parses a whole text as one JSON value.
Result<Json> parseJson(std::string_view text);
// Compact text; bytes that are not UTF-8 are replaced, so encoding never fails.
std::string dumpJson(const Json& value);

// `value` must be a JSON object (`what` names it in errors).
Status requireObject(const Json& value, std::string_view what);
Status readInt(const Json& object, const char* member, int64_t& out);
Status readString(const Json& object, const char* member, std::string& out);

}  // namespace ostrel::storage::kvstore
