#include "platform/update_dir.h"

#include <shlobj.h>
#include <windows.h>

#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace ostrel::platform {

Result<std::string> updateDownloadDir(const std::string&) {
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  const std::string base = SUCCEEDED(hr) && path != nullptr ? windows::toUtf8(path) : std::string();
  ::CoTaskMemFree(path);
  if (base.empty()) return Error("the local AppData folder cannot be found");
  return base + "\\ostrel-desktop\\updates";
}

// "ostrel-desktop" under LOCALAPPDATA may not exist yet.
Status makeUpdateDownloadDir(const std::string& dir) { return makeDirectories(dir); }

}  // namespace ostrel::platform
