/*
 * Reads CPU time, resident memory and the descriptor count of a process from its /proc directory.
 * Each call opens its files anew and keeps no state, so a caller gets CPU use over an interval by
 * subtracting two readings. Missing files or fields end in gone(), which throws.
 */
#include "support/proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::bench {

namespace {

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

[[noreturn]] void gone(pid_t pid, const char* what) {
  throw std::runtime_error("cannot read " + std::string(what) + " of process " + std::to_string(pid) +
                           " (has it exited?)");
}

// The value in KiB of a "Key:   123 kB" line, or -1 when there is none.
long long kibField(std::istream& in, const std::string& key) {
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow the key directly, so Rss does not match a longer name that starts with
    // it.
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':') {
      // stoll skips the leading blanks and stops at the unit: "   123 kB" gives 123.
      return std::stoll(line.substr(key.size() + 1));
    }
  }
  return -1;
}

}  // namespace

double cpuSeconds(pid_t pid) {
  std::ifstream in(procPath(pid, "stat"));
  std::string text;
  if (!in || !std::getline(in, text)) gone(pid, "stat");
  // The command name may hold spaces and parentheses: fields start after the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) gone(pid, "stat");
  std::istringstream fields(text.substr(close + 1));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  // f[0] is field 3 (state); utime and stime are fields 14 and 15.
  if (f.size() < 13) gone(pid, "stat");
  // The index is the field number minus 3, so 14 and 15 become 11 and 12.
  double ticks = static_cast<double>(std::stoull(f[11]) + std::stoull(f[12]));
  // At 100 ticks per second, 250 user and 50 system ticks give 3.0 s.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

uint64_t residentKiB(pid_t pid) {
  {
    std::ifstream rollup(procPath(pid, "smaps_rollup"));
    if (rollup) {
      long long v = kibField(rollup, "Rss");
      if (v >= 0) return static_cast<uint64_t>(v);
    }
  }
  std::ifstream status(procPath(pid, "status"));
  if (!status) gone(pid, "status");
  long long v = kibField(status, "VmRSS");
  // A zombie still has a status file but no VmRSS line, so it is reported as gone too.
  if (v < 0) gone(pid, "VmRSS");
  return static_cast<uint64_t>(v);
}

size_t openDescriptors(pid_t pid) {
  DIR* dir = ::opendir(procPath(pid, "fd").c_str());
  if (!dir) gone(pid, "fd");
  size_t n = 0;
  while (dirent* e = ::readdir(dir)) {
    // Skips the "." and ".." entries; descriptors are listed by number.
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n;
}

}  // namespace ostrel::bench
