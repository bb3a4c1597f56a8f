#pragma once
// One descriptor held in reserve for the whole process. A listener that has
// run out of descriptors cannot accept, and the connections waiting in its
// backlog (every real client among them) would wait until something else
// closes. With the reserve it can still take the first waiting connection and
// close it at once, so the backlog keeps moving and clients are told. Thread-safe.
#include <cstdint>

namespace ostrel::platform {

// Takes the reserve if it is not held yet; call before descriptors run short.
void reserveSpareDescriptor();

// Accepts one waiting connection on the listening socket `listenHandle` with
// the reserve and closes it. True when a connection was shed.
bool shedPendingConnection(std::intptr_t listenHandle);

}  // namespace ostrel::platform
