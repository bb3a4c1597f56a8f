/*
 * Searches the running processes again and again for a command line that holds a profile switch
 * and its directory. The two public functions refuse an empty directory and choose the switch; the
 * shared loop does the waiting.
 */
#include "service/programproxy/pid.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/strings.h"
#include "platform/process.h"

namespace ostrel::service::programproxy {
namespace {

Result<int> resolveLoop(const std::vector<std::string>& needles, std::chrono::milliseconds limit,
                        const char* notFound) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<Error> last;
  for (;;) {
    auto pid = platform::findProcessByCommandLine(needles);
    if (pid && *pid > 0) return static_cast<int>(*pid);
    if (!pid) last = pid.error();
    // Tested after the search, so even a tiny limit allows one look. A limit of zero or less never
    // expires: the loop then ends only with a match.
    if (limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // A search error from any round is preferred to the plain "not found" text, even if later rounds
  // ran without error.
  if (last) return *last;
  return Error(notFound);
}

}  // namespace

Result<int> resolveBrowserPIDByUserDataDir(std::string_view dir, std::chrono::milliseconds limit) {
  const std::string d = trim(dir);
  if (d.empty()) return Error("user-data-dir is empty");
  return resolveLoop({"--user-data-dir=", d}, limit, "browser pid not found by user-data-dir");
}

Result<int> resolveFirefoxPIDByProfile(std::string_view dir, std::chrono::milliseconds limit) {
  const std::string d = trim(dir);
  if (d.empty()) return Error("profile dir is empty");
  return resolveLoop({"-profile", d}, limit, "firefox pid not found by profile");
}

}  // namespace ostrel::service::programproxy
