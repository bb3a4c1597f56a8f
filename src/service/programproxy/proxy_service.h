#pragma once
// Imported browsers and their launches through a local proxy port.
//
// Thread-safe. The registry lives only in the store; running launches only in
// memory, guarded by one reader/writer lock that is never held while a
// process is started, waited for or killed. Each launch has a background
// waiter that removes it once the browser has ended. Destroying the service
// leaves launched browsers running.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/result.h"
#include "domain/programproxy/auto_import_result.h"
#include "domain/programproxy/icon_extractor.h"
#include "domain/programproxy/launch.h"
#include "service/programproxy/candidates.h"
#include "domain/programproxy/program.h"
#include "domain/programproxy/store.h"

namespace ostrel::service::programproxy {

class ProgramProxyService {
 public:
  struct Options {
    std::vector<AutoImportCandidate> candidates;  // what AutoImportSupported looks for
    std::string tempDir;                  // profiles go to tempDir/KIND/ot_TOKEN
    std::chrono::milliseconds pidResolveLimit{5000};
  };
  // Candidates: this system's usual install locations; temp dir: the user's.
  static Options defaultOptions();

  // `icons` may be null: imports then fail with "icon extractor not configured".
  ProgramProxyService(domain::programproxy::Store& store, std::shared_ptr<domain::programproxy::IconExtractor> icons,
                      Options options = defaultOptions());
  ~ProgramProxyService();
  ProgramProxyService(const ProgramProxyService&) = delete;
  ProgramProxyService& operator=(const ProgramProxyService&) = delete;

  Result<domain::programproxy::Program> Import(const Context& ctx, std::string_view exePath);
  Result<domain::programproxy::AutoImportResult> AutoImportSupported(const Context& ctx);
  // Newest first.
  Result<std::vector<domain::programproxy::Program>> List(const Context& ctx);
  // ErrProgramAlreadyRunning while a launch of it runs.
  Status Delete(const Context& ctx, std::string_view id);

  // Blocks for the start and the main-process resolution (up to ~5 s).
  Result<domain::programproxy::RunningProcess> StartWithProxy(const Context& ctx,
                                                              const domain::programproxy::StartRequest& req);
  Status StopByProgramID(const Context& ctx, std::string_view programID);
  Status StopByRuntimeID(const Context& ctx, std::string_view runtimeID);
  Status StopAll(const Context& ctx);
  // Newest first.
  Result<std::vector<domain::programproxy::RunningProcess>> ListRunning(const Context& ctx);
  // Removes every "ot_" profile directory of the program's kind.
  Status ClearCache(const Context& ctx, std::string_view programID);

  // Launches allowed on one local proxy address.
  static constexpr int kMaxPerAddress = 5;

  struct State;  // shared with the background waiters

 private:
  Result<domain::programproxy::Program> findProgramByID(const Context& ctx, std::string_view id);
  bool isProgramRunning(std::string_view programID) const;

  domain::programproxy::Store& store_;
  std::shared_ptr<domain::programproxy::IconExtractor> icons_;
  Options options_;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::service::programproxy
