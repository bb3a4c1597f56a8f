/*
 * Puts stdout in binary mode, flushing first so that earlier text keeps its translation.
 */
#include "platform/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace ostrel::platform {

void makeStandardOutputBinary() {
  std::fflush(stdout);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace ostrel::platform
