#pragma once
// Starting a program through the Windows shell, which can ask the user for
// elevation ("runas").
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "../error.h"

namespace updater::win {

// Starts `file` through ShellExecuteExW with `verb`, `parameters` as one
// command-line text, working directory `dir` and show state `show`. With
// `wait`, waits for the process and gives its exit code; without, or when the
// shell hands back no process, gives 0.
Result<int> shellExecute(const std::string& file, const std::string& parameters, const std::string& dir,
                         const std::string& verb, int show, bool wait);

}  // namespace updater::win
#endif
