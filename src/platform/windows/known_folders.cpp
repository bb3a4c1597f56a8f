/*
 * Asks the shell for a known folder's path and returns it as UTF-8, or an error that names the
 * folder.
 */
#include "platform/windows/known_folders.h"

#include <shlobj.h>
#include <windows.h>

#include "platform/windows/wide.h"

namespace ostrel::platform::windows {
namespace {

Result<std::string> knownFolder(REFKNOWNFOLDERID id, const char* name) {
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
  // Copied before the shell's buffer is freed, which happens on failure too; a failed call leaves
  // this empty and becomes the error.
  std::string out = SUCCEEDED(hr) && path != nullptr ? toUtf8(path) : std::string();
  ::CoTaskMemFree(path);
  if (out.empty()) return errorf("the {} folder cannot be found", name);
  return out;
}

}  // namespace

Result<std::string> roamingAppDataFolder() { return knownFolder(FOLDERID_RoamingAppData, "roaming AppData"); }
Result<std::string> localAppDataFolder() { return knownFolder(FOLDERID_LocalAppData, "local AppData"); }

}  // namespace ostrel::platform::windows
