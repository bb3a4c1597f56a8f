#include "platform/paths.h"

#include <cstdlib>

namespace ostrel::platform {

Result<std::string> userConfigDir() {
  // An empty variable counts as unset.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return std::string(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home) + "/.config";
  return Error("neither $XDG_CONFIG_HOME nor $HOME is set");
}

}  // namespace ostrel::platform
