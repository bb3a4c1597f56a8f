#include "platform/broken_pipe.h"

namespace ostrel::platform {

// Windows has no SIGPIPE: a write to a closed socket fails with an error.
void ignoreBrokenPipe() {}

}  // namespace ostrel::platform
