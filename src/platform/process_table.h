#pragma once
// A process tree read from a table of processes (a Windows snapshot), pure so
// that its rules are tested on every system.
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace ostrel::platform {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  uint64_t created = 0;  // creation time, any unit that orders
};

// `root` and its descendants, parents before children. A process counts as a
// child only if it was created no earlier than its parent: an older process
// naming the parent's ID names an earlier holder of that ID, which has ended
// (IDs are reused), and is no part of the tree.
std::vector<pid_t> processTree(pid_t root, uint64_t rootCreated, const std::vector<ProcessEntry>& table);

}  // namespace ostrel::platform
