#include "platform/spare_descriptor.h"

namespace ostrel::platform {

// Accepting never fails for want of descriptors on Windows (no per-process
// descriptor limit), so there is no spare to keep and nothing to shed.
void reserveSpareDescriptor() {}

bool shedPendingConnection(std::intptr_t) { return false; }

}  // namespace ostrel::platform
