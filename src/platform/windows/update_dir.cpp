#include "platform/update_dir.h"

#include "platform/paths.h"
#include "platform/windows/known_folders.h"

namespace ostrel::platform {

Result<std::string> updateDownloadDir(const std::string&) {
  OSTREL_TRY(const std::string base, windows::localAppDataFolder());
  return base + "\\ostrel-desktop\\updates";
}

// "ostrel-desktop" under LOCALAPPDATA may not exist yet.
Status makeUpdateDownloadDir(const std::string& dir) { return makeDirectories(dir); }

}  // namespace ostrel::platform
