#pragma once
// Where the settings record is kept between runs.
#include "common/context.h"
#include "common/result.h"
#include "domain/settings/app_settings.h"

namespace ostrel::domain::settings {

// Load fails with this, unwrapped, while no record is stored.
extern const Error ErrSettingsNotFound;  // "settings not found"

// Thread-safe. The context is accepted for uniformity; store operations are
// neither cancelled nor time-limited by it.
class Store {
 public:
  virtual ~Store() = default;
  virtual Result<AppSettings> Load(const Context& ctx) = 0;
  virtual Status Save(const Context& ctx, const AppSettings& settings) = 0;
};

}  // namespace ostrel::domain::settings
