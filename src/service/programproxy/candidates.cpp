/*
 * Builds ordered lists of paths where browsers may be installed, without checking that they exist.
 * Both builders go kind by kind, join folders with known file names and drop repeats through a set
 * of normalised paths. The order matters, since it is the order in which callers receive the
 * candidates.
 */
#include "service/programproxy/candidates.h"

#include <array>
#include <filesystem>
#include <set>
#include <string_view>

#include "common/strings.h"
#include "platform/path_text.h"
#include "service/programproxy/kinds.h"

namespace ostrel::service::programproxy {

std::vector<AutoImportCandidate> buildWindowsProgramCandidates(const std::function<std::string(std::string_view)>& env) {
  struct KindPath {
    std::string_view kind;
    std::string_view path;  // below each folder
  };
  static constexpr std::array<KindPath, 3> kinds{{
      {"chrome", "Google\\Chrome\\Application\\chrome.exe"},
      {"edge", "Microsoft\\Edge\\Application\\msedge.exe"},
      {"firefox", "Mozilla Firefox\\firefox.exe"},
  }};
  // These are environment variable names, not folders; env turns each into its value.
  static constexpr std::array<std::string_view, 3> folders{"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"};
  std::vector<AutoImportCandidate> out;
  std::set<std::string> seen;
  // Kinds form the outer loop, so every chrome path comes before the first edge path.
  for (const auto& k : kinds) {
    for (const auto variable : folders) {
      std::string dir = trim(env(variable));
      // Without its trailing separators, a folder named with and without one
      // is looked at once (a drive root "C:" joins back to "C:\Google...").
      while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
      if (dir.empty()) continue;
      std::string path = dir + "\\" + std::string(k.path);
      // The normalised form is only the key for spotting repeats: "C:\Program Files" and
      // "c:/program files" count as one folder, and the listed path keeps the spelling found
      // first.
      const std::string norm = normalizeProgramPath(path);
      if (norm.empty() || !seen.insert(norm).second) continue;
      out.push_back({std::string(k.kind), std::move(path)});
    }
  }
  return out;
}

std::vector<std::string> defaultProgramSearchDirs() {
  return {"/usr/bin", "/usr/local/bin", "/opt/google/chrome", "/opt/microsoft/msedge", "/snap/bin"};
}

std::vector<AutoImportCandidate> buildProgramSearchCandidates(const std::vector<std::string>& dirs) {
  struct KindNames {
    std::string_view kind;
    std::vector<std::string_view> names;
  };
  // Not constexpr like the Windows table, because the name lists are vectors; it is built once, on
  // the first call.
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
      // All names are tried in one folder before the next, so "/usr/bin/chromium" precedes
      // "/usr/local/bin/google-chrome".
      for (auto name : k.names) {
        // Normalising resolves dots and doubled separators as text: "/usr//bin/../bin" with
        // "firefox" gives "/usr/bin/firefox".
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
