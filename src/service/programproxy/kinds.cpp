/*
 * Reduces program names and paths to comparable forms and maps names to the kinds chrome, edge and
 * firefox. The path helpers work on text alone and accept both slash styles on every system.
 */
#include "service/programproxy/kinds.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/strings.h"

namespace ostrel::service::programproxy {
namespace {

std::string_view lastElement(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string normalizeProgramName(std::string_view name) { return lower(trimView(name)); }

std::string normalizeProgramPath(std::string_view path) {
  std::string out = lower(trimView(path));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string resolveProgramKind(std::string_view name) {
  const std::string n = normalizeProgramName(name);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> exact{{
      {"chrome", "chrome"}, {"msedge", "edge"}, {"edge", "edge"}, {"firefox", "firefox"}}};
  // Whole names come first: "msedge" is found here, as no prefix below covers it.
  for (const auto& [want, kind] : exact) {
    if (n == want) return std::string(kind);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> prefixes{{
      {"google-chrome", "chrome"}, {"chromium", "chrome"}, {"microsoft-edge", "edge"}, {"firefox", "firefox"}}};
  // Prefixes catch variants such as "google-chrome-stable" and "firefox-esr"; a name matching
  // neither table gives an empty kind.
  for (const auto& [prefix, kind] : prefixes) {
    if (hasPrefix(n, prefix)) return std::string(kind);
  }
  return "";
}

std::string programExtension(std::string_view path) {
  // Only the last element is searched, so the dot in "/opt/app.d/firefox" is no extension.
  const std::string_view last = lastElement(path);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
}

bool hasExecutableExtension(std::string_view path) {
  const std::string ext = programExtension(path);
  // A name without an extension passes, as Linux launchers have none; "run.sh" does not.
  return ext.empty() || lower(ext) == ".exe";
}

std::string programBaseName(std::string_view path) {
  const std::string_view last = lastElement(path);
  // "chrome.exe" has 10 characters and its extension 4, leaving "chrome".
  return std::string(last.substr(0, last.size() - programExtension(path).size()));
}

}  // namespace ostrel::service::programproxy
