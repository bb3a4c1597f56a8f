#pragma once
// Reading the answer of `tasklist /FI "PID eq N" /FO CSV /NH`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The arguments that ask `tasklist` about one process.
std::vector<std::string> tasklistArguments(int64_t pid);

// True when the output lists the process: not empty, not the "INFO:" line of
// no match, and the pid appears as a whole quoted CSV field ("10744", so that
// "107440" does not count).
bool tasklistShowsProcess(std::string_view output, int64_t pid);

}  // namespace updater
