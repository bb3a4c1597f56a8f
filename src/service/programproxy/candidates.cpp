#include "service/programproxy/candidates.h"

#include <array>
#include <filesystem>
#include <set>
#include <string_view>

#include "common/strings.h"
#include "platform/path_text.h"
#include "service/programproxy/kinds.h"

namespace ostrel::service::programproxy {

std::vector<std::string> defaultProgramSearchDirs() {
  return {"/usr/bin", "/usr/local/bin", "/opt/google/chrome", "/opt/microsoft/msedge", "/snap/bin"};
}

std::vector<AutoImportCandidate> buildProgramSearchCandidates(const std::vector<std::string>& dirs) {
  struct KindNames {
    std::string_view kind;
    std::vector<std::string_view> names;
  };
  static const std::array<KindNames, 3> kinds{{
      {"chrome", {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "chrome"}},
      {"edge", {"microsoft-edge", "microsoft-edge-stable", "msedge"}},
      {"firefox", {"firefox", "firefox-esr"}},
  }};
  std::vector<AutoImportCandidate> out;
  std::set<std::string> seen;
  for (const auto& k : kinds) {
    for (const auto& dir : dirs) {
      const std::string d = trim(dir);
      if (d.empty()) continue;
      for (auto name : k.names) {
        std::string path = platform::utf8Of((platform::pathFromUtf8(d) / name).lexically_normal());
        const std::string norm = normalizeProgramPath(path);
        if (norm.empty() || !seen.insert(norm).second) continue;
        out.push_back({std::string(k.kind), std::move(path)});
      }
    }
  }
  return out;
}

}  // namespace ostrel::service::programproxy
