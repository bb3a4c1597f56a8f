#pragma once
// Process-wide resource limits.
namespace ostrel::platform {

// Raises the soft open-file limit to the hard limit: every tunnel holds two
// sockets, so the default soft limit would cap a process at a few hundred.
// Returns the limit now in force.
long raiseOpenFileLimit();

}  // namespace ostrel::platform
