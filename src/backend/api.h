#pragma once
// The facade between the bound interface and the services: the session gate,
// the deadlines, the records of the user interface and the error codes.
//
// Thread-safe: every method may run on any thread at once. `networkMu_`
// serialises the operations that create, release or move forwards for their
// whole run; nothing else takes it.
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/records.h"
#include "backend/requests/requests.h"
#include "backend/store_notices.h"
#include "common/context.h"
#include "common/result.h"
#include "service/auth_service.h"
#include "service/balance_service.h"
#include "service/forwarding_service.h"
#include "service/ippool_service.h"
#include "service/local_network_service.h"
#include "service/myip_service.h"
#include "service/programproxy/proxy_service.h"
#include "service/settings_service.h"

namespace ostrel::backend {

// Every member is required: BuildBackend supplies them all, tests supply
// fakes.
struct Services {
  std::shared_ptr<service::AuthService> auth;
  std::shared_ptr<service::IPPoolService> ipPool;
  std::shared_ptr<service::MyIPService> myIP;
  std::shared_ptr<service::programproxy::ProgramProxyService> programs;
  std::shared_ptr<service::SettingsService> settings;
  std::shared_ptr<service::BalanceService> balance;
  std::shared_ptr<service::ForwardingService> forwards;
  std::shared_ptr<service::LocalNetworkService> localNet;
  // Where the stores report records they set aside.
  std::shared_ptr<StoreNotices> storeNotices;
  // Whatever the services above refer to and must outlive them (clients,
  // stores, the engine), released after the services.
  std::vector<std::shared_ptr<void>> keepAlive;
};

// ImportProgramByDialog when the user closed the dialog without a file.
extern const Error ErrNoFileSelected;  // "no file selected"

// The native open-file dialog of the window shell, for ImportProgramByDialog.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The chosen path, or "" when the user cancelled.
  virtual Result<std::string> OpenProgram(const Context& ctx) = 0;
};

class API {
 public:
  // Throws std::invalid_argument when a service is missing.
  explicit API(Services services);
  ~API();
  API(const API&) = delete;
  API& operator=(const API&) = delete;

  Result<ordered_json> Login(const Context& ctx, const LoginRequest& req);
  Result<ordered_json> GetSession(const Context& ctx);
  Status Logout(const Context& ctx);
  Result<ordered_json> QueryIPPool(const Context& ctx, const QueryIPPoolRequest& req);
  Result<ordered_json> QueryIPPoolOptions(const Context& ctx, const QueryIPPoolOptionsRequest& req);
  Result<ordered_json> QueryIPPoolRegions(const Context& ctx);
  Result<ordered_json> QueryMyIPs(const Context& ctx, const QueryMyIPsRequest& req);
  Result<ordered_json> QueryMyIPCountries(const Context& ctx, const QueryMyIPCountriesRequest& req);
  Result<ordered_json> GetSettings(const Context& ctx);
  Result<ordered_json> SaveSettings(const Context& ctx, int64_t startPort, int64_t portCount);
  // A bare JSON array.
  Result<ordered_json> ListNetworkInterfaces(const Context& ctx);
  Result<ordered_json> GetBalance(const Context& ctx);
  ordered_json GetLocalNetwork(const Context& ctx);

  Result<ordered_json> CreateForward(const Context& ctx, const CreateForwardRequest& req);
  Result<ordered_json> BatchCreateForwards(const Context& ctx, const std::vector<CreateForwardRequest>& items);
  Result<ordered_json> ListForwards(const Context& ctx);
  Status ReleaseForward(const Context& ctx, int64_t localPort);
  Result<ordered_json> DetectForwardPorts(const Context& ctx);

  // Switches the network binding and moves every forward to the new bind
  // address on its port when the address changes. Fails only before the
  // forwards are touched or when they cannot be listed or released; forwards
  // that cannot be re-created are reported in "failed".
  Result<ordered_json> SaveNetworkSettings(const Context& ctx, const SaveNetworkSettingsRequest& req);

  Result<ordered_json> ImportProgram(const Context& ctx, const ImportProgramRequest& req);
  // The import of the file the user picks in the shell's dialog.
  Result<ordered_json> ImportProgramByDialog(const Context& ctx);
  // Set by the shell; without one ImportProgramByDialog fails with "file
  // dialog not available".
  void setFileDialog(std::shared_ptr<FileDialog> dialog);
  Result<ordered_json> ListPrograms(const Context& ctx);
  Result<ordered_json> AutoImportPrograms(const Context& ctx);
  Status DeleteProgram(const Context& ctx, const DeleteProgramRequest& req);
  Status ClearProgramCache(const Context& ctx, const ClearProgramCacheRequest& req);
  Result<ordered_json> StartProgram(const Context& ctx, const StartProgramRequest& req);
  Status StopProgram(const Context& ctx, const StopProgramRequest& req);
  Status StopProgramRun(const Context& ctx, const StopProgramRunRequest& req);
  Result<ordered_json> ListProgramRuns(const Context& ctx);

  // The store notices that wait, each given once ({"results": [...]}).
  Result<ordered_json> TakeStoreNotices(const Context& ctx);
  // Called whenever a store notice arrives (the shells' "store:notice").
  void onStoreNotice(std::function<void()> listener);

  static constexpr std::chrono::seconds kCreateForwardTimeout{45};
  static constexpr std::chrono::seconds kStartProgramTimeout{20};
  static constexpr size_t kBatchLimit = 100;

 private:
  // The signed-in session's token, or "not authenticated".
  Result<std::string> sessionToken(const Context& ctx);
  Status cleanupRuntimeResources(const Context& ctx);
  Status ensureForwardBalance(const Context& ctx, std::string_view token, int64_t need);

  Services s_;
  std::mutex networkMu_;
  std::mutex dialogMu_;
  std::shared_ptr<FileDialog> dialog_;
};

// "ip_pool", "my_ip", "forward" or anything else, trimmed and lower-cased.
std::string normalizeForwardSource(std::string_view source);
// Whether a forward of this source reserves its session at the service first.
bool shouldExtract(std::string_view normalizedSource, bool skipExtract);

}  // namespace ostrel::backend
