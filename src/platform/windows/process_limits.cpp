#include "platform/process_limits.h"

namespace ostrel::platform {

// Sockets on Windows are handles, not descriptors of a per-process table with
// a soft limit: there is nothing to raise.
long raiseOpenFileLimit() { return -1; }

}  // namespace ostrel::platform
