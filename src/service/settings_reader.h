#pragma once
// What the forwarding service needs of the settings: the port range and the
// effective bind address.
#include "common/context.h"
#include "common/result.h"
#include "domain/settings/app_settings.h"

namespace ostrel::service {

class SettingsReader {
 public:
  virtual ~SettingsReader() = default;
  virtual Result<domain::settings::AppSettings> Get(const Context& ctx) = 0;
};

}  // namespace ostrel::service
