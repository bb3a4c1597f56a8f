/*
 * Joins "updates" to the install directory as text, without touching the disk; creating it is left
 * to makeDirectory.
 */
#include "platform/update_dir.h"

#include <filesystem>

#include "platform/files.h"

namespace ostrel::platform {

Result<std::string> updateDownloadDir(const std::string& installDir) {
  return (std::filesystem::path(installDir) / "updates").string();
}

Status makeUpdateDownloadDir(const std::string& dir) { return makeDirectory(dir); }

}  // namespace ostrel::platform
