#include "platform/program_dialog.h"

namespace ostrel::platform {

// The window shell has its own (GTK) dialog; in a browser there is none.
Result<std::string> chooseProgramFile(const Context&) {
  return Error("file dialog is not available in browser mode");
}

}  // namespace ostrel::platform
