#pragma once
// Discovery of the machine's IPv4 interfaces and the resolutions between a
// binding and the interface list. Nothing is cached: every call asks the
// system afresh. Free of shared state; safe from any thread.
#include <optional>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "domain/settings/network.h"
#include "platform/network.h"

namespace ostrel::service {

using domain::settings::NetworkBinding;
using domain::settings::NetworkInterface;

// Up interfaces' non-loopback IPv4 addresses in the system's order, with the
// default mark (UDP probe, else the lowest route metric).
Result<std::vector<NetworkInterface>> discoverPhysicalNetworkInterfaces(const Context& ctx,
                                                                        platform::NetworkInfo& net);
// The physical entries sorted (default first, then name, then address, by
// bytes), then the "all" and "loopback" entries.
Result<std::vector<NetworkInterface>> discoverNetworkInterfaces(const Context& ctx, platform::NetworkInfo& net);
// The two fixed entries: the list when discovery fails.
std::vector<NetworkInterface> fixedNetworkInterfaces();

// A "manual" entry by id and address together, else by address, else by id,
// else by name (first match of the first pass whose keys are not empty).
std::optional<NetworkInterface> findManualNetworkInterface(const std::vector<NetworkInterface>& list,
                                                           std::string_view id, std::string_view name,
                                                           std::string_view ipv4);
// The effective binding of a stored one over a list.
NetworkBinding resolveNetworkBindingFromList(const std::vector<NetworkInterface>& list, const NetworkBinding& binding);
// The effective binding over the machine's current list.
NetworkBinding resolveNetworkBinding(const Context& ctx, platform::NetworkInfo& net, const NetworkBinding& binding);
// The binding to store for a requested one.
NetworkBinding normalizeRequestedNetworkBinding(const Context& ctx, platform::NetworkInfo& net,
                                                const NetworkBinding& requested);
// Marks the one entry the stored binding resolves to (the first entry when it
// resolves to none).
void markSelected(std::vector<NetworkInterface>& list, const NetworkBinding& stored);

}  // namespace ostrel::service
