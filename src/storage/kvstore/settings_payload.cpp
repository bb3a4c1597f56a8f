/*
 * Converts AppSettings to the stored JSON record and back. The network binding is a nested object,
 * built first on encoding and read by its own helper on decoding. Member names and their order are
 * the stored format, so encoder and decoder have to change together.
 */
#include "storage/kvstore/settings_payload.h"

#include "storage/kvstore/json_fields.h"

namespace ostrel::storage::kvstore {

using domain::settings::AppSettings;
using domain::settings::NetworkBinding;

std::string encodeSettingsPayload(const AppSettings& s) {
  Json network = Json::object();
  network["mode"] = s.Network.Mode;
  network["interface_id"] = s.Network.InterfaceID;
  network["interface_name"] = s.Network.InterfaceName;
  network["ipv4"] = s.Network.IPv4;
  network["subnet_mask"] = s.Network.SubnetMask;
  network["gateway"] = s.Network.Gateway;
  Json payload = Json::object();
  payload["start_port"] = s.StartPort;
  payload["port_count"] = s.PortCount;
  payload["network"] = std::move(network);
  return dumpJson(payload);
}

namespace {

Status decodeNetwork(const Json& payload, NetworkBinding& n) {
  auto it = payload.find("network");
  // A record without a network, or with null there, leaves n as the caller made it; any other
  // non-object fails.
  if (it == payload.end() || it->is_null()) return ok();
  OSTREL_CHECK(requireObject(*it, "network"));
  // Errors name the inner member alone, as in "gateway: want a string, got number".
  OSTREL_CHECK(readString(*it, "mode", n.Mode));
  OSTREL_CHECK(readString(*it, "interface_id", n.InterfaceID));
  OSTREL_CHECK(readString(*it, "interface_name", n.InterfaceName));
  OSTREL_CHECK(readString(*it, "ipv4", n.IPv4));
  OSTREL_CHECK(readString(*it, "subnet_mask", n.SubnetMask));
  return readString(*it, "gateway", n.Gateway);
}

}  // namespace

Result<AppSettings> decodeSettingsPayload(std::string_view text) {
  OSTREL_TRY(Json payload, parseJson(text));
  OSTREL_CHECK(requireObject(payload, "settings payload"));
  AppSettings s;
  // {"start_port":8080} decodes too: PortCount reads as 0 and the network keeps its initial
  // values.
  OSTREL_CHECK(readInt(payload, "start_port", s.StartPort));
  OSTREL_CHECK(readInt(payload, "port_count", s.PortCount));
  OSTREL_CHECK(decodeNetwork(payload, s.Network));
  return s;
}

}  // namespace ostrel::storage::kvstore
