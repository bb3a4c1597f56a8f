/*
 * Builds the JSON answers field by field from domain records, without checking or changing the
 * values. Single-record builders such as `forwardResponse` and `programResponse` are reused by the
 * list and batch builders, so a key changed there changes in all of those answers. Most lists sit
 * under a named key and start as an explicit array, which keeps them [] when empty; the exceptions
 * are the bare interface list and the skipped programs. Key order is the order of insertion, so
 * moving a line moves the member in the output.
 */
#include "backend/records.h"

namespace ostrel::backend {

// A null session gives just {"authenticated":false}. A session with no expiry, email or username
// still gives {"authenticated":true}, so the flag, not the presence of the other keys, tells
// whether someone is signed in.
ordered_json sessionResponse(const domain::auth::Session* s) {
  ordered_json j;
  j["authenticated"] = s != nullptr;
  // Has to come before the reads below, which dereference `s`.
  if (s == nullptr) return j;
  // Each left out when empty.
  if (s->Expire != 0) j["expire"] = s->Expire;
  if (!s->Email.empty()) j["email"] = s->Email;
  if (!s->Username.empty()) j["username"] = s->Username;
  return j;
}

// Unlike `sessionResponse`, this keeps all of its members even when they are empty or zero, and it
// takes a reference because a login answer needs a session.
ordered_json loginResponse(const domain::auth::Session& s) {
  return ordered_json{{"authenticated", true}, {"expire", s.Expire}, {"email", s.Email}, {"username", s.Username}};
}

// The keys share a prefix that the field names lack; all three figures are present even when they
// are zero.
ordered_json balanceResponse(const domain::balance::UserBalance& b) {
  return ordered_json{{"rrp_ip_surplus", b.Surplus}, {"rrp_ip_used", b.Used}, {"rrp_ip_all_amount", b.AllAmount}};
}

// The port settings stay at the top level and the network binding is nested under "network". The
// field `InterfaceName` goes out there as plain "name", as it does in
// `saveNetworkSettingsResponse`.
ordered_json settingsResponse(const domain::settings::AppSettings& s) {
  const auto& n = s.Network;
  return ordered_json{{"start_port", s.StartPort},
                      {"port_count", s.PortCount},
                      {"network", ordered_json{{"mode", n.Mode},
                                               {"interface_id", n.InterfaceID},
                                               {"name", n.InterfaceName},
                                               {"ipv4", n.IPv4},
                                               {"subnet_mask", n.SubnetMask},
                                               {"gateway", n.Gateway}}}};
}

ordered_json networkInterfacesResponse(const std::vector<domain::settings::NetworkInterface>& list) {
  // A default-constructed value would be null, and stay null for an empty list, so the array is
  // made explicitly.
  ordered_json out = ordered_json::array();
  for (const auto& n : list) {
    out.push_back(ordered_json{{"id", n.ID},
                               {"mode", n.Mode},
                               {"name", n.Name},
                               {"ipv4", n.IPv4},
                               {"subnet_mask", n.SubnetMask},
                               {"gateway", n.Gateway},
                               {"is_default", n.IsDefault},
                               {"is_selected", n.IsSelected}});
  }
  return out;
}

// The ports become a JSON array of numbers, [] when none is free; the range is reported as given,
// whatever the list holds.
ordered_json detectForwardPortsResponse(const domain::forwarding::PortRange& range, const std::vector<int64_t>& ports) {
  return ordered_json{{"start_port", range.Start}, {"end_port", range.End}, {"available_ports", ports}};
}

// "not_eligible_reason" is written in every case, so "eligible" is the member to test, not the
// presence of a reason.
ordered_json localNetworkResponse(const domain::localnetwork::Info& i) {
  return ordered_json{{"ip", i.IP},
                      {"country", i.Country},
                      {"country_code", i.CountryCode},
                      {"eligible", i.Eligible},
                      {"not_eligible_reason", i.NotEligibleReason},
                      {"source", i.Source}};
}

// Two figures change their names on the way out: `OpenConnections` becomes "active_connections"
// and `ConnectionsServed` becomes "total_connections".
ordered_json forwardResponse(const domain::forwarding::Record& r) {
  return ordered_json{{"session", r.Session},
                      {"local_ip", r.LocalIP},
                      {"local_port", r.LocalPort},
                      {"exit_ip", r.ExitIP},
                      {"country", r.Country},
                      {"state", r.State},
                      {"city", r.City},
                      {"listening", r.Listening},
                      {"upstream_ok", r.UpstreamOK},
                      {"in_use", r.InUse},
                      {"latency_ms", r.LatencyMS},
                      {"active_connections", r.OpenConnections},
                      {"total_connections", r.ConnectionsServed},
                      {"bytes_sent", r.BytesSent},
                      {"bytes_received", r.BytesReceived}};
}

ordered_json listForwardsResponse(const std::vector<domain::forwarding::Record>& records) {
  ordered_json results = ordered_json::array();
  for (const auto& r : records) results.push_back(forwardResponse(r));
  return ordered_json{{"results", std::move(results)}};
}

// Both lists are present whatever the outcome. With two forwards created and one refused,
// "success" holds two full forward records and "failed" one object of port and reason.
ordered_json batchCreateForwardsResponse(const domain::forwarding::BatchResult& r) {
  ordered_json success = ordered_json::array();
  for (const auto& rec : r.Success) success.push_back(forwardResponse(rec));
  ordered_json failed = ordered_json::array();
  for (const auto& f : r.Failed) failed.push_back(ordered_json{{"port", f.Port}, {"reason", f.Reason}});
  return ordered_json{{"success", std::move(success)}, {"failed", std::move(failed)}};
}

// The counts come from the caller and are not checked against the length of `failed`. The port key
// in the failures is "local_port" here, while the batch answer uses "port".
ordered_json saveNetworkSettingsResponse(const domain::settings::NetworkBinding& n, int64_t releasedCount,
                                         int64_t restoredCount, const std::vector<RestoreForwardFailure>& failed) {
  ordered_json list = ordered_json::array();
  for (const auto& f : failed) list.push_back(ordered_json{{"local_port", f.LocalPort}, {"reason", f.Reason}});
  return ordered_json{{"mode", n.Mode},
                      {"interface_id", n.InterfaceID},
                      {"name", n.InterfaceName},
                      {"ipv4", n.IPv4},
                      {"subnet_mask", n.SubnetMask},
                      {"gateway", n.Gateway},
                      {"released_count", releasedCount},
                      {"restored_count", restoredCount},
                      {"failed", std::move(list)}};
}

// The icon travels inside the record as text, so a list of programs repeats it for each entry and
// grows with the icons.
ordered_json programResponse(const domain::programproxy::Program& p) {
  return ordered_json{{"id", p.ID},
                      {"name", p.Name},
                      {"exe_path", p.ExePath},
                      {"icon_base64", p.IconBase64},
                      {"added_at", p.AddedAt}};
}

ordered_json listProgramsResponse(const std::vector<domain::programproxy::Program>& list) {
  ordered_json results = ordered_json::array();
  for (const auto& p : list) results.push_back(programResponse(p));
  return ordered_json{{"results", std::move(results)}};
}

ordered_json autoImportProgramsResponse(const domain::programproxy::AutoImportResult& r) {
  ordered_json imported = ordered_json::array();
  for (const auto& p : r.Imported) imported.push_back(programResponse(p));
  // Starts as null on purpose: the first `push_back` on a null value turns it into an array.
  // Skipping "a" and "b" gives ["a","b"], while an empty list never enters the loop and leaves
  // null. Making it an array here would change the answer to [].
  ordered_json skipped = nullptr;
  for (const auto& name : r.Skipped) skipped.push_back(name);
  return ordered_json{{"imported", std::move(imported)}, {"skipped", std::move(skipped)}};
}

// "id" names the run and "program_id" the program it belongs to; a request to stop one run and a
// request to stop a program take different identifiers, so the two must not be swapped.
ordered_json programRunResponse(const domain::programproxy::RunningProcess& r) {
  return ordered_json{{"id", r.ID},
                      {"program_id", r.ProgramID},
                      {"program_name", r.ProgramName},
                      {"exe_path", r.ExePath},
                      {"pid", r.PID},
                      {"proxy_server", r.ProxyServer},
                      {"source", r.Source},
                      {"session", r.Session},
                      {"exit_ip", r.ExitIP},
                      {"exit_country", r.ExitCountry},
                      {"local_ip", r.LocalIP},
                      {"local_port", r.LocalPort},
                      {"started_at", r.StartedAt}};
}

// No runs gives {"results":[]}.
ordered_json listProgramRunsResponse(const std::vector<domain::programproxy::RunningProcess>& list) {
  ordered_json results = ordered_json::array();
  for (const auto& r : list) results.push_back(programRunResponse(r));
  return ordered_json{{"results", std::move(results)}};
}

}  // namespace ostrel::backend
