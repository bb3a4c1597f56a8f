/*
 * Converts between JSON text and values for the stored records and reads single members with type
 * checks. Parse exceptions become Errors. The lambdas only word the error, while readMember() does
 * the lookup and picks the fault.
 */
#include "storage/kvstore/json_fields.h"

#include <fmt/format.h>

#include "common/json_members.h"

namespace ostrel::storage::kvstore {

namespace {

// "[json.exception.parse_error.101] parse error at ..." → "parse error at ...".
std::string withoutExceptionTag(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

Result<Json> parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Error(withoutExceptionTag(e.what()));
  }
}

// With the library's default handler, dump() would throw on invalid UTF-8; replace writes U+FFFD
// instead. The -1 keeps the text on one line.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Status requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) return errorf("{}: want an object, got {}", what, value.type_name());
  return ok();
}

Status readInt(const Json& object, const char* name, int64_t& out) {
  return readMember(object, name, out, [name](const Json& v, JsonFault fault) {
    // The number is read as unsigned for the message, since 9223372036854775808, for one, does not
    // fit int64_t.
    if (fault == JsonFault::OutOfRange) return errorf("{}: {} out of range", name, v.get<uint64_t>());
    return errorf("{}: want an integer, got {}", name, v.dump());
  });
}

Status readString(const Json& object, const char* name, std::string& out) {
  return readMember(object, name, out,
                    [name](const Json& v, JsonFault) { return errorf("{}: want a string, got {}", name, v.type_name()); });
}

}  // namespace ostrel::storage::kvstore
