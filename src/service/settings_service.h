#pragma once
// Reads, defaults, validates and saves the user's settings. Holds no state of
// its own: every call reads the store again, and every save is committed
// before the call returns. Thread-safe (the store is).
#include <cstdint>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "domain/settings/network.h"
#include "domain/settings/store.h"
#include "platform/network.h"
#include "service/settings_reader.h"

namespace ostrel::service {

using domain::settings::AppSettings;

class SettingsService final : public SettingsReader {
 public:
  SettingsService(domain::settings::Store& store, platform::NetworkInfo& net) : store_(store), net_(net) {}

  // The settings with the effective binding ("auto" follows today's default
  // interface); the defaults while nothing is stored.
  Result<AppSettings> Get(const Context& ctx) override;
  // Validates and stores the port range; keeps the stored binding.
  Result<AppSettings> Save(const Context& ctx, int64_t startPort, int64_t portCount);
  // Stores the concrete binding a request resolves to; keeps the ports.
  Result<AppSettings> SaveNetwork(const Context& ctx, const domain::settings::NetworkBinding& requested);
  // The interfaces with the one the settings resolve to marked selected.
  Result<std::vector<domain::settings::NetworkInterface>> ListNetworkInterfaces(const Context& ctx);

 private:
  Result<AppSettings> loadStoredOrDefault(const Context& ctx);

  domain::settings::Store& store_;
  platform::NetworkInfo& net_;
};

AppSettings normalizeAppSettings(AppSettings s);
// First failure wins: start port, then count, then the end of the range.
Result<void> validateSettings(int64_t startPort, int64_t portCount);

}  // namespace ostrel::service
