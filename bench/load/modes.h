#pragma once
// The load tool's modes. Each prints one line of "key=value" figures per
// result (the bench script parses them) and returns the process exit code.
#include "load/args.h"

namespace ostrel::bench {

// Downloads --bytes through the path once; --verify checks every byte;
// --cpu-pid PID adds that process's CPU time for the download.
int runBulk(const Args& args);

// Short requests, one connection each, for --seconds at --concurrency.
int runRps(const Args& args);

// Opens idle tunnels in --stages and reports --pid's memory and descriptors;
// then echoes once through each, closes them all, and with --reopen opens as
// many again to tell memory kept for reuse from memory leaked.
int runIdle(const Args& args);

// Prints N currently free loopback ports.
int runFreePorts(const Args& args, int count);

}  // namespace ostrel::bench
