#pragma once
// Starting a program that outlives this one (the updater): it runs on its
// own, is never waited for, and holds nothing of this process.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ostrel::platform {

struct DetachedProgram {
  std::string exe;                // the file to run
  std::vector<std::string> args;  // after the program's own name
  std::string workDir;
  // "NAME=value" entries set over this process's environment (on Windows
  // names match in any case, as the system reads them).
  std::vector<std::string> environment;
};

// Linux: in a session of its own, default signal handling, standard streams
// on /dev/null and no other descriptor of this process. Windows: without a
// console, in a process group of its own, standard handles on NUL and no
// other handle of this process, the command line quoted so that the program
// reads back each argument as given. A failure's text is the system's reason.
Status startDetached(const DetachedProgram& program);

// The file name of the program called `base` ("base.exe" on Windows).
std::string executableFileName(std::string_view base);

}  // namespace ostrel::platform
