#pragma once
// kvcheck.py itself, for the tests that need its writer (Linux builds only).
#include <string>
#include <vector>

namespace ostrel::kvtest {

// kvcheck.py with `args`; status and standard output.
struct ScriptResult {
  int status = -1;
  std::string out;
};
ScriptResult kvcheck(const std::vector<std::string>& args);

}  // namespace ostrel::kvtest
