#pragma once
// The service's business code, which arrives as a number, a numeric string or
// null depending on the endpoint.
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace ostrel::infra::ostrelapi {

// Decodes the raw JSON text of a `code` member: blank or null give 0; a JSON
// string is unquoted and read the same way; integers as they are; other
// numbers rounded to the nearest integer, halves away from zero. Anything else
// (true, objects, words) fails with the integer parser's error.
Result<int64_t> flexibleCode(std::string_view raw);

}  // namespace ostrel::infra::ostrelapi
