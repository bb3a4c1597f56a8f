#pragma once
// The JSON record stored under "app" in the "settings" bucket:
//   {"start_port":N,"port_count":N,"network":{"mode":"","interface_id":"",
//    "interface_name":"","ipv4":"","subnet_mask":"","gateway":""}}
// every member always written, in this order.
#include <string>
#include <string_view>

#include "common/result.h"
#include "domain/settings/app_settings.h"

namespace ostrel::storage::kvstore {

std::string encodeSettingsPayload(const domain::settings::AppSettings& settings);
// Copied field by field, nothing normalised.
Result<domain::settings::AppSettings> decodeSettingsPayload(std::string_view text);

}  // namespace ostrel::storage::kvstore
