/*
 * Maps a method name and a JSON argument text to a call and gives back JSON text or an error. Call
 * hands over to run, which looks in the fixed table of API methods first and then among the
 * handlers registered through addMethod. Table entries with a request parse and decode the text
 * before calling the API; the others ignore it. Failures are logged with their hidden causes, then
 * returned to the caller. ctxMu_ guards the startup context and extraMu_ the registered handlers,
 * while the fixed table needs no lock once built.
 */
#include "backend/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>

#include "backend/error_codes.h"
#include "common/error_cause.h"
#include "common/log.h"
#include "common/secrets.h"

namespace ostrel::backend {

namespace {

using json = nlohmann::ordered_json;
using Handler = std::function<Result<json>(API&, const Context&, std::string_view)>;

// A method without a request, whose argument is ignored.
template <class F>
Handler plain(F call) {
  return [call](API& api, const Context& ctx, std::string_view) -> Result<json> { return call(api, ctx); };
}

// A method with a request: the text is parsed and decoded before the facade
// sees anything.
template <class Decode, class F>
Handler withRequest(Decode decode, F call) {
  // Both callables are captured by copy, because the handler outlives this function inside the
  // static table. The type of req comes from decode, so a decoder paired with the wrong facade
  // call normally fails to compile.
  return [decode, call](API& api, const Context& ctx, std::string_view arg) -> Result<json> {
    OSTREL_TRY(json body, parseRequestBody(arg));
    OSTREL_TRY(auto req, decode(body));
    return call(api, ctx, req);
  };
}

// Fits methods that only succeed or fail into the table's common result type. Success becomes JSON
// null, so the caller of Call receives the text "null" rather than an empty string.
Result<json> noResult(const Status& st) {
  if (!st) return st.error();
  return json(nullptr);
}

const std::map<std::string, Handler, std::less<>>& handlers() {
  // Built once, on first use, which the language makes thread-safe for a local static, and const
  // from then on. The transparent std::less<> allows lookups by string_view without building a
  // string. The keys are the names callers pass, matched exactly and with case, so renaming one
  // breaks its callers.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"Login", withRequest(decodeLoginRequest,
                            [](API& a, const Context& c, const LoginRequest& r) { return a.Login(c, r); })},
      {"Logout", plain([](API& a, const Context& c) { return noResult(a.Logout(c)); })},
      {"GetSession", plain([](API& a, const Context& c) { return a.GetSession(c); })},
      {"QueryIPPool", withRequest(decodeQueryIPPoolRequest,
                                  [](API& a, const Context& c, const QueryIPPoolRequest& r) {
                                    return a.QueryIPPool(c, r);
                                  })},
      {"QueryIPPoolOptions", withRequest(decodeQueryIPPoolOptionsRequest,
                                         [](API& a, const Context& c, const QueryIPPoolOptionsRequest& r) {
                                           return a.QueryIPPoolOptions(c, r);
                                         })},
      {"QueryIPPoolRegions", plain([](API& a, const Context& c) { return a.QueryIPPoolRegions(c); })},
      {"QueryMyIPs", withRequest(decodeQueryMyIPsRequest,
                                 [](API& a, const Context& c, const QueryMyIPsRequest& r) {
                                   return a.QueryMyIPs(c, r);
                                 })},
      {"QueryMyIPCountries", withRequest(decodeQueryMyIPCountriesRequest,
                                         [](API& a, const Context& c, const QueryMyIPCountriesRequest& r) {
                                           return a.QueryMyIPCountries(c, r);
                                         })},
      {"GetSettings", plain([](API& a, const Context& c) { return a.GetSettings(c); })},
      {"SaveSettings", withRequest(decodeSaveSettingsRequest,
                                   [](API& a, const Context& c, const SaveSettingsRequest& r) {
                                     return a.SaveSettings(c, r.startPort, r.portCount);
                                   })},
      {"ListNetworkInterfaces", plain([](API& a, const Context& c) { return a.ListNetworkInterfaces(c); })},
      {"GetBalance", plain([](API& a, const Context& c) { return a.GetBalance(c); })},
      {"GetLocalNetwork", plain([](API& a, const Context& c) { return Result<json>(a.GetLocalNetwork(c)); })},
      {"CreateForward", withRequest(decodeCreateForwardRequest,
                                    [](API& a, const Context& c, const CreateForwardRequest& r) {
                                      return a.CreateForward(c, r);
                                    })},
      {"BatchCreateForwards", withRequest(decodeBatchCreateForwardsRequest,
                                          [](API& a, const Context& c, const BatchCreateForwardsRequest& r) {
                                            return a.BatchCreateForwards(c, r.items);
                                          })},
      {"ListForwards", plain([](API& a, const Context& c) { return a.ListForwards(c); })},
      {"ReleaseForward", withRequest(decodeReleaseForwardRequest,
                                     [](API& a, const Context& c, const ReleaseForwardRequest& r) {
                                       return noResult(a.ReleaseForward(c, r.localPort));
                                     })},
      {"DetectForwardPorts", plain([](API& a, const Context& c) { return a.DetectForwardPorts(c); })},
      {"SaveNetworkSettings", withRequest(decodeSaveNetworkSettingsRequest,
                                          [](API& a, const Context& c, const SaveNetworkSettingsRequest& r) {
                                            return a.SaveNetworkSettings(c, r);
                                          })},
      {"ImportProgramByDialog", plain([](API& a, const Context& c) { return a.ImportProgramByDialog(c); })},
      {"ImportProgram", withRequest(decodeImportProgramRequest,
                                    [](API& a, const Context& c, const ImportProgramRequest& r) {
                                      return a.ImportProgram(c, r);
                                    })},
      {"ListPrograms", plain([](API& a, const Context& c) { return a.ListPrograms(c); })},
      {"AutoImportPrograms", plain([](API& a, const Context& c) { return a.AutoImportPrograms(c); })},
      {"DeleteProgram", withRequest(decodeDeleteProgramRequest,
                                    [](API& a, const Context& c, const DeleteProgramRequest& r) {
                                      return noResult(a.DeleteProgram(c, r));
                                    })},
      {"ClearProgramCache", withRequest(decodeClearProgramCacheRequest,
                                        [](API& a, const Context& c, const ClearProgramCacheRequest& r) {
                                          return noResult(a.ClearProgramCache(c, r));
                                        })},
      {"StartProgram", withRequest(decodeStartProgramRequest,
                                   [](API& a, const Context& c, const StartProgramRequest& r) {
                                     return a.StartProgram(c, r);
                                   })},
      {"StopProgram", withRequest(decodeStopProgramRequest,
                                  [](API& a, const Context& c, const StopProgramRequest& r) {
                                    return noResult(a.StopProgram(c, r));
                                  })},
      {"StopProgramRun", withRequest(decodeStopProgramRunRequest,
                                     [](API& a, const Context& c, const StopProgramRunRequest& r) {
                                       return noResult(a.StopProgramRun(c, r));
                                     })},
      {"ListProgramRuns", plain([](API& a, const Context& c) { return a.ListProgramRuns(c); })},
      {"TakeStoreNotices", plain([](API& a, const Context& c) { return a.TakeStoreNotices(c); })},
  };
  return table;
}

// Strings from the services are not guaranteed UTF-8; they must not make the
// answer fail.
std::string toText(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Links whose text leaves out their cause's text (a wrapped error's text
// includes it).
bool hidesCause(const ErrorNode* n) {
  // A new error type whose text leaves out its cause must be added here, or its cause will be
  // missing from the log. A type whose text includes the cause must not be, or the cause would
  // appear twice.
  return dynamic_cast<const CodedError*>(n) != nullptr || dynamic_cast<const SentinelCause*>(n) != nullptr;
}

// The failure for the log: its text, then the text of each cause that a code
// or a sentinel hides. Causes carry outside text (addresses, reply excerpts).
std::string logText(const Error& err) {
  std::string text = err.message();
  // Walks the chain from the outside in. For a wrapper "start: X" around a coded error X whose
  // cause is "timeout", the text starts as "start: X"; the wrapper adds nothing and the coded link
  // adds " <- timeout". If that cause hides one of its own, the next step appends it too.
  for (const ErrorNode* n = err.node(); n != nullptr; n = n->cause().get()) {
    if (hidesCause(n) && n->cause() != nullptr) text += " <- " + n->cause()->message();
  }
  // Redaction comes last so that it covers the appended causes as well as the first text.
  return redactForLog(text);
}

}  // namespace

// The pointer must not be null: setFileDialog and the table's handlers dereference it without a
// check.
Dispatcher::Dispatcher(std::shared_ptr<API> api) : api_(std::move(api)) {}

void Dispatcher::setFileDialog(std::shared_ptr<FileDialog> dialog) { api_->setFileDialog(std::move(dialog)); }

bool Dispatcher::addMethod(std::string name, MethodHandler handler) {
  std::unique_lock lock(extraMu_);
  // Check and insert happen under one exclusive lock, so of two threads adding the same name only
  // one gets true. A built-in name such as "Login" is refused, which keeps run's lookup order from
  // ever hiding a registered handler.
  if (handlers().contains(name) || extra_.contains(name)) return false;
  extra_.emplace(std::move(name), std::move(handler));
  return true;
}

void Dispatcher::setStartupContext(Context ctx) {
  std::lock_guard lock(ctxMu_);
  startup_ = std::move(ctx);
}

Context Dispatcher::requestContext() const {
  // Returns a copy, so a call in progress keeps the context it began with when setStartupContext
  // replaces it. Before one is set, calls run on the background context.
  std::lock_guard lock(ctxMu_);
  return startup_ ? *startup_ : Context::background();
}

Result<std::string> Dispatcher::Call(std::string_view method, std::string_view argument) const {
  Result<json> result = run(method, argument);
  if (result) return toText(*result);
  // The log line gets the redacted text with hidden causes; the caller gets the error itself,
  // unchanged.
  log::printf("bound method {} failed: {}", method, logText(result.error()));
  return result.error();
}

Result<json> Dispatcher::run(std::string_view method, std::string_view argument) const {
  const Context ctx = requestContext();
  const auto& table = handlers();
  if (auto it = table.find(method); it != table.end()) return it->second(*api_, ctx, argument);
  // The handler is copied out and run after the lock is released. Otherwise a slow handler would
  // block addMethod, and a handler that itself calls addMethod would wait for a lock its own
  // thread holds.
  MethodHandler extra;
  {
    std::shared_lock lock(extraMu_);
    if (auto it = extra_.find(method); it != extra_.end()) extra = it->second;
  }
  // Passing the name through JSON quotes and escapes it, so Foo is reported as unknown method
  // "Foo", and bytes that are not UTF-8 are replaced.
  if (!extra) return Error(fmt::format("unknown method {}", toText(json(std::string(method)))));
  return extra(ctx, argument);
}

bool Dispatcher::HasMethod(std::string_view method) const {
  if (handlers().contains(method)) return true;
  std::shared_lock lock(extraMu_);
  return extra_.contains(method);
}

std::vector<std::string> Dispatcher::Methods() const {
  std::vector<std::string> names;
  for (const auto& [name, h] : handlers()) names.push_back(name);
  std::shared_lock lock(extraMu_);
  for (const auto& [name, h] : extra_) names.push_back(name);
  // The registered names are appended after the built-in ones, so the joined list needs a sort. No
  // name occurs twice, because addMethod refuses names already taken.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ostrel::backend
