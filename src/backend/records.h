#pragma once
// Response records of the facade as ordered JSON: snake_case keys in the
// order the user interface reads them, with their presence rules.
#include <nlohmann/json.hpp>

#include <vector>

#include "domain/auth/session.h"
#include "domain/balance/balance.h"
#include "domain/forwarding/forwarding.h"
#include "domain/localnetwork/info.h"
#include "domain/programproxy/auto_import_result.h"
#include "domain/programproxy/launch.h"
#include "domain/programproxy/program.h"
#include "domain/settings/app_settings.h"
#include "domain/settings/network.h"

namespace ostrel::backend {

using ordered_json = nlohmann::ordered_json;

ordered_json sessionResponse(const domain::auth::Session* signedIn);  // null: signed out
ordered_json loginResponse(const domain::auth::Session& s);
ordered_json balanceResponse(const domain::balance::UserBalance& b);
ordered_json settingsResponse(const domain::settings::AppSettings& s);
// A bare array, [] when empty.
ordered_json networkInterfacesResponse(const std::vector<domain::settings::NetworkInterface>& list);
ordered_json detectForwardPortsResponse(const domain::forwarding::PortRange& range, const std::vector<int64_t>& ports);
ordered_json localNetworkResponse(const domain::localnetwork::Info& info);
// With the live figures of the forward's port as extra members.
ordered_json forwardResponse(const domain::forwarding::Record& r);
ordered_json listForwardsResponse(const std::vector<domain::forwarding::Record>& records);
ordered_json batchCreateForwardsResponse(const domain::forwarding::BatchResult& r);

// What a network switch did to the forwards.
struct RestoreForwardFailure {
  int64_t LocalPort = 0;
  std::string Reason;
};
ordered_json saveNetworkSettingsResponse(const domain::settings::NetworkBinding& n, int64_t releasedCount,
                                         int64_t restoredCount, const std::vector<RestoreForwardFailure>& failed);

ordered_json programResponse(const domain::programproxy::Program& p);
ordered_json listProgramsResponse(const std::vector<domain::programproxy::Program>& list);
// "skipped" is null when nothing was skipped.
ordered_json autoImportProgramsResponse(const domain::programproxy::AutoImportResult& r);
ordered_json programRunResponse(const domain::programproxy::RunningProcess& r);
ordered_json listProgramRunsResponse(const std::vector<domain::programproxy::RunningProcess>& list);

}  // namespace ostrel::backend
