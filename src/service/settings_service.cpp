/*
 * Answers each settings request from a fresh read of the store, with defaults when nothing is
 * stored. Save and SaveNetwork load the whole record, replace only their own part and write it
 * back, so ports and binding change independently. Resolving the binding for the caller comes
 * after the write, which keeps that momentary result out of the store.
 */
#include "service/settings_service.h"

#include "service/network_interfaces.h"

namespace ostrel::service {

namespace ds = domain::settings;

AppSettings normalizeAppSettings(AppSettings s) {
  // Only zero and negative values count as unset: a stored start of 80 passes through unchanged,
  // since the range check runs on Save.
  if (s.StartPort <= 0) s.StartPort = ds::kDefaultStartPort;
  if (s.PortCount <= 0) s.PortCount = ds::kDefaultPortCount;
  s.Network.Mode = ds::NormalizeNetworkMode(s.Network.Mode);
  return s;
}

Result<void> validateSettings(int64_t startPort, int64_t portCount) {
  if (startPort < 1025 || startPort > ds::kMaxPort) return errorf("invalid start port: {}", startPort);
  if (portCount < 1) return errorf("invalid port count: {}", portCount);
  if (ds::RangePassesMaxPort(startPort, portCount)) {
    return errorf("port range overflow: start={} count={}", startPort, portCount);
  }
  return {};
}

Result<AppSettings> SettingsService::loadStoredOrDefault(const Context& ctx) {
  auto stored = store_.Load(ctx);
  if (!stored) {
    // Any other load failure is passed on, so a save stops here instead of overwriting settings it
    // could not read.
    if (!is(stored.error(), ds::ErrSettingsNotFound)) return stored.error();
    AppSettings defaults;
    defaults.StartPort = ds::kDefaultStartPort;
    defaults.PortCount = ds::kDefaultPortCount;
    defaults.Network.Mode = ds::kDefaultNetworkMode;
    return defaults;
  }
  return normalizeAppSettings(std::move(*stored));
}

Result<AppSettings> SettingsService::Get(const Context& ctx) {
  OSTREL_TRY(AppSettings s, loadStoredOrDefault(ctx));
  s.Network = resolveNetworkBinding(ctx, net_, s.Network);
  return s;
}

Result<AppSettings> SettingsService::Save(const Context& ctx, int64_t startPort, int64_t portCount) {
  OSTREL_CHECK(validateSettings(startPort, portCount));
  OSTREL_TRY(AppSettings s, loadStoredOrDefault(ctx));
  s.StartPort = startPort;
  s.PortCount = portCount;
  OSTREL_CHECK(store_.Save(ctx, s));
  s.Network = resolveNetworkBinding(ctx, net_, s.Network);
  return s;
}

Result<AppSettings> SettingsService::SaveNetwork(const Context& ctx, const ds::NetworkBinding& requested) {
  OSTREL_TRY(AppSettings s, loadStoredOrDefault(ctx));
  s.Network = normalizeRequestedNetworkBinding(ctx, net_, requested);
  OSTREL_CHECK(store_.Save(ctx, s));
  s.Network = resolveNetworkBinding(ctx, net_, s.Network);
  return s;
}

Result<std::vector<ds::NetworkInterface>> SettingsService::ListNetworkInterfaces(const Context& ctx) {
  OSTREL_TRY(AppSettings s, loadStoredOrDefault(ctx));
  auto list = discoverNetworkInterfaces(ctx, net_);
  // A failed discovery is not reported: the caller gets the fixed entries instead.
  std::vector<ds::NetworkInterface> entries = list ? std::move(*list) : fixedNetworkInterfaces();
  markSelected(entries, s.Network);
  return entries;
}

}  // namespace ostrel::service
