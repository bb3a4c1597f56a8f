/*
 * Keeps the registry of imported browsers: single import, automatic import from a candidate list,
 * listing and deletion. The programs are read from the store on each call and not cached here,
 * while the launch table in the shared state is consulted only to refuse deleting a program that
 * runs. Automatic import filters its candidates and then passes each remaining one through the
 * single import, so both obey the same checks.
 */
#include "service/programproxy/proxy_service.h"


#include <algorithm>
#include <set>

#include "common/log.h"
#include "common/strings.h"
#include "domain/programproxy/errors.h"
#include "domain/programproxy/typed_errors.h"
#include "platform/paths.h"
#include "service/programproxy/candidates.h"
#include "service/programproxy/kinds.h"
#include "service/programproxy/launch_args.h"
#include "service/programproxy/running.h"

namespace ostrel::service::programproxy {
namespace pp = domain::programproxy;
namespace {

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// AddedAt has whole seconds, so ties are likely within one automatic import; the stable sort keeps
// their given order.
void sortNewestFirst(std::vector<pp::Program>& programs) {
  std::stable_sort(programs.begin(), programs.end(),
                   [](const pp::Program& a, const pp::Program& b) { return a.AddedAt > b.AddedAt; });
}

void addOnce(std::vector<std::string>& list, const std::string& kind) {
  if (std::find(list.begin(), list.end(), kind) == list.end()) list.push_back(kind);
}


}  // namespace

ProgramProxyService::Options ProgramProxyService::defaultOptions() {
  auto temp = platform::userTempDir();
  // Without one, launches fail and there is no cache to clear.
  if (!temp) log::printf("[program_proxy] no temporary directory for browser profiles: {}", temp.error());
  return Options{defaultProgramCandidates(), temp ? *temp : "", std::chrono::milliseconds(5000)};
}

ProgramProxyService::ProgramProxyService(pp::Store& store, std::shared_ptr<pp::IconExtractor> icons, Options options)
    : store_(store), icons_(std::move(icons)), options_(std::move(options)), state_(std::make_shared<State>()) {}

// Drops only the service's own reference to the state. Waiter threads hold theirs, so the launch
// table lives until the last of them has finished.
ProgramProxyService::~ProgramProxyService() = default;

// Name and path are checked first, then duplicates, then the icon is read, and the program is
// saved last, so a failure at an earlier step stores nothing.
Result<pp::Program> ProgramProxyService::Import(const Context& ctx, std::string_view exePath) {
  const std::string path = trim(exePath);
  if (path.empty()) return pp::ErrInvalidProgramPath;
  if (!hasExecutableExtension(path)) return pp::ErrOnlyExeSupported;
  const std::string base = programBaseName(path);
  const std::string kind = resolveProgramKind(base);
  if (kind.empty()) return pp::unsupportedProgram(base);

  OSTREL_TRY(const auto stored, store_.List(ctx));
  const std::string norm = normalizeProgramPath(path);
  for (const auto& p : stored) {
    // Either match is enough, so the registry takes one program per kind: with google-chrome
    // imported, chromium is refused although its path differs, since both resolve to "chrome".
    if (resolveProgramKind(p.Name) == kind || normalizeProgramPath(p.ExePath) == norm) {
      return pp::programAlreadyImported(base);
    }
  }

  if (!icons_) return Error("icon extractor not configured");
  auto icon = icons_->ExtractBase64(path);
  if (!icon) return wrap("extract program icon: %w", icon.error());

  // The name stored is the kind and not the file name; StartWithProxy and ClearCache later resolve
  // the kind from it again.
  pp::Program program{newRandomUUID(), kind, path, std::move(*icon), nowUnix()};
  OSTREL_CHECK(store_.Save(ctx, program));
  return program;
}

Result<pp::AutoImportResult> ProgramProxyService::AutoImportSupported(const Context& ctx) {
  pp::AutoImportResult out;
  OSTREL_TRY(const auto stored, store_.List(ctx));
  std::set<std::string> kinds;
  std::set<std::string> paths;
  for (const auto& p : stored) {
    if (auto k = resolveProgramKind(p.Name); !k.empty()) kinds.insert(k);
    if (auto n = normalizeProgramPath(p.ExePath); !n.empty()) paths.insert(n);
  }
  // These copies tell what was stored before the call from what this run adds. Only the former is
  // reported as skipped: if the first of two Chrome candidates is imported now, the second is
  // passed over without a mention.
  const std::set<std::string> kindsBefore = kinds;
  const std::set<std::string> pathsBefore = paths;

  for (const auto& c : options_.candidates) {
    const std::string norm = normalizeProgramPath(c.Path);
    // The candidate's name is compared with resolved kinds as it is, so it has to be spelled like
    // one, such as "chrome".
    if (kinds.contains(c.Name)) {
      if (kindsBefore.contains(c.Name)) addOnce(out.Skipped, c.Name);
      continue;
    }
    if (paths.contains(norm)) {
      if (pathsBefore.contains(norm)) addOnce(out.Skipped, c.Name);
      continue;
    }
    // A missing file is neither reported nor remembered, so a later candidate of the same kind
    // still gets its chance.
    if (!platform::isExistingFile(c.Path)) continue;  // worth importing
    // Import reads the store afresh, so a program added by another caller since the list above
    // comes back as already imported and is counted as skipped.
    auto imported = Import(ctx, c.Path);
    if (imported) {
      out.Imported.push_back(std::move(*imported));
    } else if (is(imported.error(), pp::ErrProgramAlreadyImported)) {
      addOnce(out.Skipped, c.Name);
    } else {
      sortNewestFirst(out.Imported);
      // Programs saved earlier in this loop stay in the store although only the error is returned;
      // a repeated call finds them there and reports them as skipped.
      return imported.error();
    }
    kinds.insert(c.Name);
    paths.insert(norm);
  }
  sortNewestFirst(out.Imported);
  std::sort(out.Skipped.begin(), out.Skipped.end());
  return out;
}

Result<std::vector<pp::Program>> ProgramProxyService::List(const Context& ctx) {
  OSTREL_TRY(auto programs, store_.List(ctx));
  sortNewestFirst(programs);
  return programs;
}

Status ProgramProxyService::Delete(const Context& ctx, std::string_view id) {
  const std::string key = trim(id);
  if (key.empty()) return pp::ErrProgramNotFound;
  if (isProgramRunning(key)) return pp::ErrProgramAlreadyRunning;
  return store_.Delete(ctx, key);
}

// Compares IDs exactly, so callers trim them first. A failing store passes its own error on,
// distinct from ErrProgramNotFound.
Result<pp::Program> ProgramProxyService::findProgramByID(const Context& ctx, std::string_view id) {
  OSTREL_TRY(const auto programs, store_.List(ctx));
  for (const auto& p : programs) {
    if (p.ID == id) return p;
  }
  return pp::ErrProgramNotFound;
}

// A launch counts from its insertion by StartWithProxy until its waiter or a stop call erases the
// entry.
bool ProgramProxyService::isProgramRunning(std::string_view programID) const {
  std::shared_lock lock(state_->mu);
  return std::any_of(state_->running.begin(), state_->running.end(),
                     [&](const auto& e) { return e.second.record.ProgramID == programID; });
}

}  // namespace ostrel::service::programproxy
