#pragma once
// The system's open-file dialog for choosing a program to import, for a
// program that shows its pages in a browser and has no window of its own.
#include <string>

#include "common/context.h"
#include "common/result.h"

namespace ostrel::platform {

// Title "Select Program", the one filter "Executable Files (*.exe)" on
// "*.exe", one file, no default folder or name, no further options. The
// chosen path; "" when the user cancelled; the context's error when it ends
// first (the dialog is closed then). Linux has no such dialog outside the
// program's window, and says so.
Result<std::string> chooseProgramFile(const Context& ctx);

}  // namespace ostrel::platform
