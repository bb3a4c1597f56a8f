// Windows has no SIGPIPE: such a write already fails with an error.
#include "../broken_pipe.h"

namespace updater {

void ignoreBrokenPipe() {}

}  // namespace updater
