#pragma once
// The JSON record of an imported program, stored under its ID in the
// "program_proxy" bucket. Members carry the field names:
//   {"ID":"","Name":"","ExePath":"","IconBase64":"","AddedAt":N}
// every member always written, in this order.
#include <string>
#include <string_view>

#include "common/result.h"
#include "domain/programproxy/program.h"

namespace ostrel::storage::kvstore {

std::string encodeProgramPayload(const domain::programproxy::Program& program);
Result<domain::programproxy::Program> decodeProgramPayload(std::string_view text);

}  // namespace ostrel::storage::kvstore
