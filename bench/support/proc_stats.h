#pragma once
// What the benchmarks read about a peer process from /proc. Each call throws
// std::runtime_error when the process is gone, so a crashed relay shows as
// such instead of as a zero.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace ostrel::bench {

// utime + stime of all the process's threads, in seconds (clock-tick resolution).
double cpuSeconds(pid_t pid);

// Resident memory in KiB: Rss of /proc/PID/smaps_rollup, which walks the page
// tables and so is exact, unlike VmRSS (which is read instead when the rollup
// is missing).
uint64_t residentKiB(pid_t pid);

// Entries of /proc/PID/fd.
size_t openDescriptors(pid_t pid);

}  // namespace ostrel::bench
