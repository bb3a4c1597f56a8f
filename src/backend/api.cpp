/*
 * Turns requests into service calls, and their outcome into JSON records or errors that say which
 * operation failed. Methods that need a signed-in user first ask sessionToken, and return its
 * error before they reach the service. CreateForward, BatchCreateForwards, ReleaseForward and
 * SaveNetworkSettings share networkMu_, so none of the four runs in the middle of another. A
 * logout, or a session check that finds the user signed out, goes through cleanupRuntimeResources
 * to release the forwards and stop the programs.
 */
#include "backend/api.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "backend/error_codes.h"
#include "backend/pool_records.h"
#include "common/strings.h"

namespace ostrel::backend {

const Error ErrNoFileSelected("no file selected");

namespace {

// The facade has no branch for a missing service: the one check is here.
Services complete(Services s) {
  // The first gap in this order is the one reported: with ipPool and balance both null the text is
  // "backend::API: no ipPool service". A new service needs a row here, since the methods
  // dereference their pointers unchecked. keepAlive is not checked and may be empty.
  const std::pair<const void*, const char*> required[] = {
      {s.auth.get(), "auth"},         {s.ipPool.get(), "ipPool"},     {s.myIP.get(), "myIP"},
      {s.programs.get(), "programs"}, {s.settings.get(), "settings"}, {s.balance.get(), "balance"},
      {s.forwards.get(), "forwards"}, {s.localNet.get(), "localNet"}, {s.storeNotices.get(), "storeNotices"},
  };
  for (const auto& [service, name] : required) {
    if (service == nullptr) throw std::invalid_argument(std::string("backend::API: no ") + name + " service");
  }
  return s;
}

}  // namespace

// The check runs while s_ is being initialised, so when it throws no API object exists and the
// destructor does not run.
API::API(Services services) : s_(complete(std::move(services))) {}

// Services go before what they refer to.
API::~API() {
  // Each reset drops only this object's reference; a service that is also held elsewhere lives on.
  // keepAlive is emptied last and from the back, so an entry may refer to entries before it but
  // not to later ones.
  s_.forwards.reset();
  s_.programs.reset();
  s_.auth.reset();
  s_.ipPool.reset();
  s_.myIP.reset();
  s_.settings.reset();
  s_.balance.reset();
  s_.localNet.reset();
  while (!s_.keepAlive.empty()) s_.keepAlive.pop_back();
}

// Asks the auth service on each call and caches nothing, so a sign-out takes effect at the next
// request. A failed lookup and a signed-out user give different errors. It calls the service
// rather than API::GetSession, so finding no session here does not trigger the cleanup.
Result<std::string> API::sessionToken(const Context& ctx) {
  auto check = s_.auth->GetSession(ctx);
  if (!check) return wrap("get session failed: %w", check.error());
  if (!check->authenticated) return Error("not authenticated");
  return check->session.Token;
}

Status API::cleanupRuntimeResources(const Context& ctx) {
  std::string texts;
  // Collects failures instead of returning at the first one, so the programs are stopped even when
  // releasing the forwards failed. Two failures "a" and "b" end up as "a; b" in one error.
  auto keep = [&texts](const Status& st) {
    if (st) return;
    if (!texts.empty()) texts += "; ";
    texts += st.error().message();
  };
  keep(s_.forwards->ReleaseAll(ctx));
  keep(s_.programs->StopAll(ctx));
  if (texts.empty()) return ok();
  return Error("cleanup runtime resources failed: " + texts);
}

Result<ordered_json> API::Login(const Context& ctx, const LoginRequest& req) {
  OSTREL_TRY(auto session, s_.auth->Login(ctx, req.email, req.password));
  return loginResponse(session);
}

Result<ordered_json> API::GetSession(const Context& ctx) {
  OSTREL_TRY(auto check, s_.auth->GetSession(ctx));
  // A lookup that failed has already returned above, so an error in checking the session takes
  // nothing down; only a definite "not authenticated" does. The cleanup's own failure is dropped,
  // and the caller still gets the signed-out answer.
  if (check.authenticated) return sessionResponse(&check.session);
  // A session that ended takes down what it was using.
  (void)cleanupRuntimeResources(ctx);
  return sessionResponse(nullptr);
}

Status API::Logout(const Context& ctx) {
  // Both steps run whatever the first one gives: a forward that cannot be released does not keep
  // the user signed in. If both fail, the logout error is the main one and carries the cleanup
  // text; if one fails, that one is returned.
  Status cleanup = cleanupRuntimeResources(ctx);
  Status cleared = s_.auth->Logout(ctx);
  if (!cleared && !cleanup) {
    return cleared.error().wrap("logout failed: %w (cleanup failed: " + cleanup.error().message() + ")");
  }
  if (!cleared) return cleared;
  return cleanup;
}

namespace {

// A double-quoted string with escapes, for request values in failure texts.
std::string quoteValue(std::string_view v) {
  // The JSON dump adds the quotes and escapes, so a"b becomes "a\"b". With the replace handler,
  // bytes that are not valid UTF-8 turn into a replacement character; the default handler would
  // throw while an error is being built.
  return nlohmann::json(std::string(v)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `prefix` then the cause's text, the cause attached. Unlike a "%w" format,
// request values inside the prefix are never taken for the placeholder.
Error wrapAfter(std::string prefix, const Error& cause) {
  return Error(std::make_shared<ErrorNode>(std::move(prefix) + cause.message(), cause.shared()));
}

}  // namespace

Result<ordered_json> API::QueryIPPool(const Context& ctx, const QueryIPPoolRequest& req) {
  OSTREL_TRY(std::string token, sessionToken(ctx));
  auto r = s_.ipPool->Query(ctx, token, req.country, req.state, req.city, req.asn, req.page, req.pageSize);
  if (!r) {
    return wrapAfter(fmt::format("query ip pool failed (country={} state={} city={} asn={} page={} page_size={}): ",
                                 quoteValue(req.country), quoteValue(req.state), quoteValue(req.city), quoteValue(req.asn), req.page,
                                 req.pageSize),
                     r.error());
  }
  return queryIPPoolResponse(*r);
}

Result<ordered_json> API::QueryIPPoolOptions(const Context& ctx, const QueryIPPoolOptionsRequest& req) {
  OSTREL_TRY(std::string token, sessionToken(ctx));
  auto r = s_.ipPool->QueryOptions(ctx, token, req.facet, req.country, req.state, req.city, req.asn);
  if (!r) {
    return wrapAfter(fmt::format("query ip pool options failed (facet={} country={} state={} city={} asn={}): ",
                                 quoteValue(req.facet), quoteValue(req.country), quoteValue(req.state), quoteValue(req.city),
                                 quoteValue(req.asn)),
                     r.error());
  }
  return queryIPPoolOptionsResponse(*r);
}

Result<ordered_json> API::QueryIPPoolRegions(const Context& ctx) {
  auto r = s_.ipPool->QueryRegions(ctx);
  if (!r) return wrap("query ip pool regions failed: %w", r.error());
  // A successful query can still hold no value; it is answered as an empty region list, not as a
  // failure. This query takes no token, so it works before sign-in.
  if (!*r) return queryIPPoolRegionsResponse({});
  return queryIPPoolRegionsResponse(**r);
}

Result<ordered_json> API::QueryMyIPs(const Context& ctx, const QueryMyIPsRequest& req) {
  OSTREL_TRY(std::string token, sessionToken(ctx));
  auto r = s_.myIP->Query(ctx, token, req.showIP, req.countryShort, req.isOnline, req.page, req.pageSize);
  if (!r) return wrap("query my ip list failed: %w", r.error());
  return queryMyIPsResponse(*r);
}

Result<ordered_json> API::QueryMyIPCountries(const Context& ctx, const QueryMyIPCountriesRequest& req) {
  OSTREL_TRY(std::string token, sessionToken(ctx));
  auto r = s_.myIP->QueryCountries(ctx, token, req.lang);
  if (!r) return wrap("query my ip countries failed: %w", r.error());
  return queryMyIPCountriesResponse(*r);
}

Result<ordered_json> API::GetSettings(const Context& ctx) {
  // The settings calls take no token, so they do not depend on a sign-in.
  auto s = s_.settings->Get(ctx);
  if (!s) return wrap("get settings failed: %w", s.error());
  return settingsResponse(*s);
}

Result<ordered_json> API::SaveSettings(const Context& ctx, int64_t startPort, int64_t portCount) {
  auto s = s_.settings->Save(ctx, startPort, portCount);
  if (!s) return wrap("save settings failed: %w", s.error());
  return settingsResponse(*s);
}

Result<ordered_json> API::ListNetworkInterfaces(const Context& ctx) {
  auto list = s_.settings->ListNetworkInterfaces(ctx);
  if (!list) return wrap("list network interfaces failed: %w", list.error());
  return networkInterfacesResponse(*list);
}

Result<ordered_json> API::GetBalance(const Context& ctx) {
  OSTREL_TRY(std::string token, sessionToken(ctx));
  auto b = s_.balance->Query(ctx, token);
  if (!b) return wrap("get balance failed: %w", b.error());
  return balanceResponse(*b);
}

ordered_json API::GetLocalNetwork(const Context& ctx) {
  // A failed lookup is not reported: the caller gets the record of a default Info. That is why
  // this method returns plain JSON and not a Result.
  auto info = s_.localNet->Resolve(ctx);
  if (info) return localNetworkResponse(*info);
  return localNetworkResponse(domain::localnetwork::Info{});
}

std::string normalizeForwardSource(std::string_view source) { return lower(trimView(source)); }

// Expects the output of normalizeForwardSource, as the comparisons are exact. The caller's flag
// counts only for other sources: "ip_pool" extracts even with skipExtract set, "my_ip" and
// "forward" do not even without it, and "" extracts unless it is set.
bool shouldExtract(std::string_view src, bool skipExtract) {
  if (src == "my_ip" || src == "forward") return false;
  if (src == "ip_pool") return true;
  return !skipExtract;
}

Status API::ensureForwardBalance(const Context& ctx, std::string_view token, int64_t need) {
  // Nothing needed means no balance query at all, which is the case for an empty batch.
  if (need <= 0) return ok();
  auto b = s_.balance->Query(ctx, trimView(token));
  if (!b) return wrap("query balance failed: %w", b.error());
  // A balance equal to the need is enough: need 5 with 5 available passes, while 4 fails with
  // "need=5 available=4" after the sentinel's text. Wrapping the sentinel keeps it in the cause
  // chain for mapForwardCreateError.
  if (b->Surplus < need) {
    return ErrBalanceInsufficient.wrap(fmt::format("%w: need={} available={}", need, b->Surplus));
  }
  return ok();
}

Result<ordered_json> API::CreateForward(const Context& parent, const CreateForwardRequest& req) {
  // The lock comes before the deadline, so time spent waiting for another forward operation does
  // not use up the 45 seconds. The deadline then covers the session check, the balance query and
  // the creation together.
  std::lock_guard lock(networkMu_);
  const Context ctx = Context::withTimeout(parent, kCreateForwardTimeout);
  OSTREL_TRY(std::string token, sessionToken(ctx));
  const bool extract = shouldExtract(normalizeForwardSource(req.source), req.skipExtract);
  if (extract) {
    // Checked only when a session is to be extracted; a forward that skips extraction is created
    // without regard to the balance.
    Status st = ensureForwardBalance(ctx, token, 1);
    if (!st) return mapForwardCreateError(st.error());
  }
  domain::forwarding::Source src{req.session, req.exitIP, req.country, req.state, req.city};
  // The last argument means "skip extraction", hence the negation of extract.
  auto rec = s_.forwards->Create(ctx, std::move(src), req.localPort, token, !extract);
  if (!rec) return mapForwardCreateError(rec.error());
  return forwardResponse(*rec);
}

Result<ordered_json> API::BatchCreateForwards(const Context& ctx, const std::vector<CreateForwardRequest>& items) {
  std::lock_guard lock(networkMu_);
  OSTREL_TRY(std::string token, sessionToken(ctx));
  // Exactly 100 items pass and 101 are refused, before the balance is queried or a forward is
  // made. The limit travels in the coded error as a parameter.
  if (items.size() > kBatchLimit) {
    return codedError("FORWARD_BATCH_LIMIT", std::vector<std::string>{std::to_string(kBatchLimit)});
  }
  std::vector<domain::forwarding::Source> sources;
  sources.reserve(items.size());
  for (const auto& it : items) sources.push_back({it.session, it.exitIP, it.country, it.state, it.city});
  // One unit per item: a batch of 30 needs a balance of at least 30. The check covers the whole
  // batch up front, so a short balance fails before BatchCreate is called.
  Status st = ensureForwardBalance(ctx, token, static_cast<int64_t>(items.size()));
  if (!st) return mapForwardCreateError(st.error());
  auto r = s_.forwards->BatchCreate(ctx, std::move(sources), token);
  // An error for the batch as a whole takes precedence, and the result beside it is then not
  // returned.
  if (r.error) return mapForwardCreateError(*r.error);
  return batchCreateForwardsResponse(r.result);
}

Result<ordered_json> API::ListForwards(const Context& ctx) {
  return listForwardsResponse(s_.forwards->List(ctx));
}

Status API::ReleaseForward(const Context& ctx, int64_t localPort) {
  std::lock_guard lock(networkMu_);
  Status st = s_.forwards->Release(ctx, localPort);
  if (!st) return wrap("release forward failed: %w", st.error());
  return ok();
}

Result<ordered_json> API::DetectForwardPorts(const Context& ctx) {
  auto found = s_.forwards->DetectAvailablePorts(ctx);
  if (!found) return wrap("detect forward ports failed: %w", found.error());
  return detectForwardPortsResponse(found->first, found->second);
}

Result<ordered_json> API::SaveNetworkSettings(const Context& ctx, const SaveNetworkSettingsRequest& req) {
  std::lock_guard lock(networkMu_);
  // Read before SaveNetwork, because the old binding is needed below to tell whether the bind
  // address changes.
  auto current = s_.settings->Get(ctx);
  if (!current) return wrap("get current settings failed: %w", current.error());
  domain::settings::NetworkBinding wanted{req.mode, req.interfaceID, req.name, req.ipv4, req.subnetMask, req.gateway};
  auto saved = s_.settings->SaveNetwork(ctx, wanted);
  if (!saved) return wrap("save network settings failed: %w", saved.error());
  // A reference into saved, which the answer lambda also captures; both are usable only while
  // saved is in scope.
  const auto& binding = saved->Network;
  auto answer = [&binding](int64_t released, int64_t restored, const std::vector<RestoreForwardFailure>& failed) {
    return saveNetworkSettingsResponse(binding, released, restored, failed);
  };
  // The resolved addresses are compared, not the settings. A change of mode or name that still
  // resolves to the same address is saved, but leaves the running forwards alone and reports zero
  // released and restored.
  const std::string oldIP = trim(domain::settings::ResolveBindIP(current->Network));
  const std::string newIP = trim(domain::settings::ResolveBindIP(binding));
  if (oldIP == newIP) return answer(0, 0, {});

  // Sorted by port, so the forwards come back in ascending port order.
  std::vector<domain::forwarding::Record> forwards = s_.forwards->List(ctx);
  if (forwards.empty()) return answer(0, 0, {});
  // The list above must be taken before this call, as it is what the forwards are rebuilt from.
  // They are released first because each one is created again on the same local port. The new
  // binding has already been saved at this point.
  Status released = s_.forwards->ReleaseAll(ctx);
  if (!released) return wrap("release forwards before network switch failed: %w", released.error());

  int64_t restored = 0;
  std::vector<RestoreForwardFailure> failed;
  // One failure does not stop the loop; it is recorded with its port and text. With three forwards
  // of which one cannot be created, the answer says 3 released, 2 restored and 1 failed.
  for (const auto& f : forwards) {
    domain::forwarding::Source src{f.Session, f.ExitIP, f.Country, f.State, f.City};
    // These sessions belonged to existing forwards, so nothing is extracted again, and the token
    // is left empty.
    auto rec = s_.forwards->Create(ctx, std::move(src), f.LocalPort, "", /*skipExtraction=*/true);
    if (rec) {
      ++restored;
    } else {
      failed.push_back({f.LocalPort, rec.error().message()});
    }
  }
  return answer(static_cast<int64_t>(forwards.size()), restored, failed);
}

namespace {

// Launch records keep ports as int; a value beyond that range is no port and
// must not wrap into one.
int clampPort(int64_t port) {
  // A plain cast would turn 4294967376 (2^32 + 80) into port 80; clamped, it becomes 2147483647.
  // Only the int range is enforced, so 70000 passes through unchanged for the service to judge.
  return static_cast<int>(std::clamp<int64_t>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

Result<ordered_json> API::ImportProgram(const Context& ctx, const ImportProgramRequest& req) {
  auto p = s_.programs->Import(ctx, req.exePath);
  if (!p) return mapProgramImportError(p.error());
  return programResponse(*p);
}

void API::setFileDialog(std::shared_ptr<FileDialog> dialog) {
  std::lock_guard lock(dialogMu_);
  dialog_ = std::move(dialog);
}

Result<ordered_json> API::ImportProgramByDialog(const Context& ctx) {
  std::shared_ptr<FileDialog> dialog;
  {
    // Copied under the lock and used outside it: setFileDialog does not have to wait until the
    // user closes the dialog, and a dialog replaced meanwhile stays alive until this call ends.
    std::lock_guard lock(dialogMu_);
    dialog = dialog_;
  }
  if (!dialog) return Error("file dialog not available");
  OSTREL_TRY(std::string path, dialog->OpenProgram(ctx));
  // An empty path means the user cancelled. The shared error value lets callers tell this from a
  // real failure.
  if (path.empty()) return ErrNoFileSelected;
  ImportProgramRequest req;
  req.exePath = std::move(path);
  // Goes through ImportProgram so that a picked file gets the same error mapping and record as a
  // given path.
  return ImportProgram(ctx, req);
}

Result<ordered_json> API::ListPrograms(const Context& ctx) {
  auto list = s_.programs->List(ctx);
  if (!list) return wrap("list programs failed: %w", list.error());
  return listProgramsResponse(*list);
}

Result<ordered_json> API::AutoImportPrograms(const Context& ctx) {
  auto r = s_.programs->AutoImportSupported(ctx);
  if (!r) return mapProgramImportError(r.error());
  return autoImportProgramsResponse(*r);
}

Status API::DeleteProgram(const Context& ctx, const DeleteProgramRequest& req) {
  Status st = s_.programs->Delete(ctx, req.id);
  if (!st) return wrap("delete program failed: %w", st.error());
  return ok();
}

Status API::ClearProgramCache(const Context& ctx, const ClearProgramCacheRequest& req) {
  Status st = s_.programs->ClearCache(ctx, req.programID);
  // The second argument names the operation for the mapping; starting passes "start", and both
  // ways of stopping pass "stop".
  if (!st) return mapProgramRuntimeError(st.error(), "clear_cache");
  return ok();
}

Result<ordered_json> API::StartProgram(const Context& parent, const StartProgramRequest& req) {
  // The deadline is derived from the caller's context and covers the start call alone. networkMu_
  // is not taken, so a slow start does not hold up forward operations.
  const Context ctx = Context::withTimeout(parent, kStartProgramTimeout);
  domain::programproxy::StartRequest start{req.programID, req.proxyServer, req.source,  req.session,
                                           req.exitIP,    req.exitCountry, req.localIP, clampPort(req.localPort)};
  auto run = s_.programs->StartWithProxy(ctx, start);
  if (!run) return mapProgramRuntimeError(run.error(), "start");
  return programRunResponse(*run);
}

Status API::StopProgram(const Context& ctx, const StopProgramRequest& req) {
  Status st = s_.programs->StopByProgramID(ctx, req.programID);
  if (!st) return mapProgramRuntimeError(st.error(), "stop");
  return ok();
}

Status API::StopProgramRun(const Context& ctx, const StopProgramRunRequest& req) {
  Status st = s_.programs->StopByRuntimeID(ctx, req.runID);
  if (!st) return mapProgramRuntimeError(st.error(), "stop");
  return ok();
}

Result<ordered_json> API::ListProgramRuns(const Context& ctx) {
  auto list = s_.programs->ListRunning(ctx);
  if (!list) return wrap("list running programs failed: %w", list.error());
  return listProgramRunsResponse(*list);
}

Result<ordered_json> API::TakeStoreNotices(const Context& /*ctx*/) {
  return storeNoticesResponse(s_.storeNotices->take());
}

void API::onStoreNotice(std::function<void()> listener) {
  s_.storeNotices->setListener(std::move(listener));
}

}  // namespace ostrel::backend
