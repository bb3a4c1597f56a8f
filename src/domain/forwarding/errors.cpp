/*
 * Defines each forwarding sentinel once; the header declares them extern, so code that names one
 * refers to this object and not to an equal text.
 */
#include "domain/forwarding/forwarding.h"

namespace ostrel::domain::forwarding {

const Error ErrInvalidForwardSource("invalid forward source");
const Error ErrPortOutOfRange("requested port is outside configured range");
const Error ErrPortOccupied("requested port is occupied");
const Error ErrPortUnavailable("requested port is unavailable");
const Error ErrForwardNotFound("forward record not found");
const Error ErrSessionAlreadyBound("session is already bound to a local port");

}  // namespace ostrel::domain::forwarding
