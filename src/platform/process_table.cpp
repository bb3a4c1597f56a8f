#include "platform/process_table.h"

#include <algorithm>

namespace ostrel::platform {

std::vector<pid_t> processTree(pid_t root, uint64_t rootCreated, const std::vector<ProcessEntry>& table) {
  std::vector<ProcessEntry> found{{root, 0, rootCreated}};
  for (size_t i = 0; i < found.size(); ++i) {
    const ProcessEntry parent = found[i];
    for (const auto& e : table) {
      if (e.parent != parent.pid || e.pid == parent.pid || e.created < parent.created) continue;
      // A table may list a process twice; and a cycle of reused IDs must end.
      if (std::any_of(found.begin(), found.end(), [&](const ProcessEntry& f) { return f.pid == e.pid; })) continue;
      found.push_back(e);
    }
  }
  std::vector<pid_t> out;
  for (const auto& f : found) out.push_back(f.pid);
  return out;
}

}  // namespace ostrel::platform
