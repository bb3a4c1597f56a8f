#pragma once
// Thousands of tunnels need thousands of descriptors: every bench program
// lifts its soft RLIMIT_NOFILE to the hard limit first.
namespace ostrel::bench {

// Returns the soft limit in force afterwards.
long raiseOpenFileLimit();

}  // namespace ostrel::bench
