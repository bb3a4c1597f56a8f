/*
 * Turns the system's interfaces, routes and probe answer into a list of entries, and turns
 * bindings into one of those entries. Discovery builds the physical entries and marks a default,
 * then sorts them and appends the two fixed ones. The resolvers search that list by mode: a manual
 * binding looks for its interface, and one that finds none falls back to the automatic choice.
 * Because that choice relies on the default mark, the mark must be set before a list is resolved.
 */
#include "service/network_interfaces.h"

#include <algorithm>
#include <limits>

#include "common/strings.h"

namespace ostrel::service {

namespace ds = domain::settings;

Result<std::vector<NetworkInterface>> discoverPhysicalNetworkInterfaces(const Context& ctx,
                                                                        platform::NetworkInfo& net) {
  auto ifs = net.interfaces();
  // Only this failure ends the discovery; missing routes or an empty probe answer just leave
  // fields unset.
  if (!ifs) return wrap("list interfaces: %w", ifs.error());
  const platform::RouteMap routes = platform::buildRouteMap(net.defaultRoutes(ctx));
  const std::string source = net.defaultSourceIPv4(ctx);

  std::vector<NetworkInterface> out;
  for (const auto& i : *ifs) {
    if (!i.up) continue;
    for (const auto& a : i.addresses) {
      if (a.ipv4.empty() || a.loopback) continue;
      NetworkInterface e;
      // The id names the interface, not the address: index 7 with two addresses gives two entries,
      // both "if:7".
      e.ID = "if:" + std::to_string(i.index);
      e.Mode = std::string(ds::kModeManual);
      e.Name = trim(i.name);
      e.IPv4 = a.ipv4;
      e.SubnetMask = a.mask;
      // Routes are looked up by the local address; without one the gateway is left as it was.
      if (auto r = routes.find(a.ipv4); r != routes.end()) e.Gateway = trim(r->second.gateway);
      e.IsDefault = !source.empty() && source == e.IPv4;
      out.push_back(std::move(e));
    }
  }
  if (std::none_of(out.begin(), out.end(), [](const auto& e) { return e.IsDefault; })) {
    // No probe answer: the lowest metric wins, the first on a tie, and a
    // metric that could not be read never does.
    int64_t best = std::numeric_limits<int64_t>::max();
    // Points into out, which must not grow while this is in use.
    NetworkInterface* winner = nullptr;
    for (auto& e : out) {
      auto r = routes.find(e.IPv4);
      // With metrics 100, 25 and 25 the second entry wins, because the third is not strictly
      // lower.
      if (r != routes.end() && r->second.metric < best) {
        best = r->second.metric;
        winner = &e;
      }
    }
    if (winner) winner->IsDefault = true;
  }
  return out;
}

std::vector<NetworkInterface> fixedNetworkInterfaces() { return {ds::allInterfacesEntry(), ds::loopbackEntry()}; }

Result<std::vector<NetworkInterface>> discoverNetworkInterfaces(const Context& ctx, platform::NetworkInfo& net) {
  OSTREL_TRY(auto list, discoverPhysicalNetworkInterfaces(ctx, net));
  std::stable_sort(list.begin(), list.end(), [](const NetworkInterface& a, const NetworkInterface& b) {
    if (a.IsDefault != b.IsDefault) return a.IsDefault;
    // The comparison is by bytes, so "Wi-Fi" comes before "eth0".
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.IPv4 < b.IPv4;
  });
  // Appended after the sort, so the fixed entries stay last whatever their names.
  list.push_back(ds::allInterfacesEntry());
  list.push_back(ds::loopbackEntry());
  return list;
}

std::optional<NetworkInterface> findManualNetworkInterface(const std::vector<NetworkInterface>& list,
                                                           std::string_view id, std::string_view name,
                                                           std::string_view ipv4) {
  id = trimView(id);
  name = trimView(name);
  ipv4 = trimView(ipv4);
  auto find = [&](auto&& matches) -> std::optional<NetworkInterface> {
    for (const auto& e : list) {
      if (e.Mode == ds::kModeManual && matches(e)) return e;
    }
    return std::nullopt;
  };
  // One pass over a single field, chosen by member pointer. A blank key matches nothing; otherwise
  // it would pick an entry whose field is blank.
  auto pass = [&](std::string_view key, std::string NetworkInterface::*field) -> std::optional<NetworkInterface> {
    if (key.empty()) return std::nullopt;
    return find([&](const NetworkInterface& x) { return x.*field == key; });
  };
  // Every address of an interface shares its id, so the address decides
  // first: by id alone only the interface's first address could be chosen.
  if (!id.empty() && !ipv4.empty()) {
    if (auto e = find([&](const NetworkInterface& x) { return x.ID == id && x.IPv4 == ipv4; })) return e;
  }
  // Reached also when id and address disagree. If "if:3" was asked for but its address now belongs
  // to "if:7", the "if:7" entry is returned.
  if (auto e = pass(ipv4, &NetworkInterface::IPv4)) return e;
  if (auto e = pass(id, &NetworkInterface::ID)) return e;
  return pass(name, &NetworkInterface::Name);
}

NetworkBinding resolveNetworkBindingFromList(const std::vector<NetworkInterface>& list, const NetworkBinding& binding) {
  const std::string mode = ds::NormalizeNetworkMode(binding.Mode);
  // The two fixed modes do not consult the list, so they resolve even when it is empty.
  if (mode == ds::kModeAll) return ds::bindingFromEntry(ds::allInterfacesEntry(), ds::kModeAll);
  if (mode == ds::kModeLoopback) return ds::bindingFromEntry(ds::loopbackEntry(), ds::kModeLoopback);
  // A manual binding whose interface is not found drops through to the automatic choice, and the
  // result then carries the auto mode.
  if (mode == ds::kModeManual) {
    if (auto e = findManualNetworkInterface(list, binding.InterfaceID, binding.InterfaceName, binding.IPv4)) {
      return ds::bindingFromEntry(*e, ds::kModeManual);
    }
  }
  const NetworkInterface* pick = nullptr;
  for (const auto& e : list) {
    if (e.Mode == ds::kModeManual && e.IsDefault) {
      pick = &e;
      break;
    }
  }
  // Without a default entry the first manual one is taken; without any, pick stays null and
  // loopback is used.
  for (const auto& e : list) {
    if (pick) break;
    if (e.Mode == ds::kModeManual) pick = &e;
  }
  return ds::bindingFromEntry(pick ? *pick : ds::loopbackEntry(), ds::kModeAuto);
}

NetworkBinding resolveNetworkBinding(const Context& ctx, platform::NetworkInfo& net, const NetworkBinding& binding) {
  auto list = discoverNetworkInterfaces(ctx, net);
  // A failed discovery is not reported: the fixed entries stand in for the list.
  return resolveNetworkBindingFromList(list ? *list : fixedNetworkInterfaces(), binding);
}

NetworkBinding normalizeRequestedNetworkBinding(const Context& ctx, platform::NetworkInfo& net,
                                                const NetworkBinding& requested) {
  std::string mode = ds::NormalizeNetworkMode(requested.Mode);
  const std::string id = trim(requested.InterfaceID);
  const std::string ip = trim(requested.IPv4);
  if (id == "loopback" || ip == "127.0.0.1") mode = ds::kModeLoopback;
  if (id == "all" || ip == "0.0.0.0") mode = ds::kModeAll;
  if (mode == ds::kModeAll) return ds::bindingFromEntry(ds::allInterfacesEntry(), ds::kModeAll);
  if (mode == ds::kModeLoopback) return ds::bindingFromEntry(ds::loopbackEntry(), ds::kModeLoopback);

  auto list = discoverNetworkInterfaces(ctx, net);
  // A manual request cannot be confirmed without a list, so it becomes an automatic binding on
  // loopback.
  if (!list) return ds::bindingFromEntry(ds::loopbackEntry(), ds::kModeAuto);
  if (mode == ds::kModeManual) {
    if (auto e = findManualNetworkInterface(*list, id, trim(requested.InterfaceName), ip)) {
      return ds::bindingFromEntry(*e, ds::kModeManual);
    }
  }
  // The fresh auto binding carries nothing over from the request, so a manual choice that was not
  // found is not kept.
  return resolveNetworkBindingFromList(*list, NetworkBinding{std::string(ds::kModeAuto), "", "", "", "", ""});
}

void markSelected(std::vector<NetworkInterface>& list, const NetworkBinding& stored) {
  const NetworkBinding sel = resolveNetworkBindingFromList(list, stored);
  const std::string id = trim(sel.InterfaceID);
  // Old marks are cleared first, so a list that was marked before does not end with two.
  for (auto& e : list) e.IsSelected = false;
  // The id names the interface, the address the entry: one entry is marked.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.ID == id && e.IPv4 == sel.IPv4; });
  // For an empty list begin() equals end(), which is why the next line tests again before writing.
  if (id.empty() || it == list.end()) it = list.begin();
  if (it != list.end()) it->IsSelected = true;
}

}  // namespace ostrel::service
