#pragma once
// Form-encoded query strings: keys in ascending byte order, a space as "+".
#include <map>
#include <string>

namespace ostrel::infra::ostrelapi {

using QueryParams = std::map<std::string, std::string>;  // std::less sorts by bytes

std::string encodeQuery(const QueryParams& params);

}  // namespace ostrel::infra::ostrelapi
