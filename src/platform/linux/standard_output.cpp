#include "platform/standard_output.h"

namespace ostrel::platform {

// Linux writes bytes as they are.
void makeStandardOutputBinary() {}

}  // namespace ostrel::platform
