/*
 * Binds the update service to the dispatcher under three method names and sends its progress to
 * the event bus as JSON text. The handlers share one service, which lives at least as long as one
 * of them does.
 */
#include "update/bind.h"

#include <memory>

namespace ostrel::update {

using json = nlohmann::ordered_json;

Status bindUpdateMethods(backend::Dispatcher& dispatcher, backend::EventBus& events, UpdateOptions opts,
                         std::function<void()> requestQuit) {
  // The bus is held by reference, so it must outlive the service.
  auto progress = [&events](const UpdateProgressPayload& p) {
    events.emit(kProgressEvent, toJson(p).dump(-1, ' ', false, json::error_handler_t::replace));
  };
  auto service = std::make_shared<UpdateService>(std::move(opts), std::move(progress), std::move(requestQuit));

  // The && chain stops at the first name that is refused; later names are then not tried.
  const bool added =
      dispatcher.addMethod("GetAppVersion",
                           [service](const Context&, std::string_view) -> Result<json> {
                             return json(service->GetAppVersion());
                           }) &&
      dispatcher.addMethod("CheckUpdate",
                           [service](const Context& ctx, std::string_view) -> Result<json> {
                             OSTREL_TRY(UpdateCheckResponse r, service->CheckUpdate(ctx));
                             return toJson(r);
                           }) &&
      dispatcher.addMethod("StartUpdate", [service](const Context& ctx, std::string_view arg) -> Result<json> {
        // A request that does not decode is returned as an error before the service is called.
        OSTREL_TRY(StartUpdateRequest req, decodeStartUpdateRequest(arg));
        OSTREL_CHECK(service->StartUpdate(ctx, req));
        return json(nullptr);
      });
  if (!added) return Error("bind update methods: a method name is already bound");
  return ok();
}

}  // namespace ostrel::update
