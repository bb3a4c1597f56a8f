/*
 * Holds the single definition of the blank-token error.
 */
#include "domain/myip/client.h"

namespace ostrel::domain::myip {

const Error ErrMissingAuthToken("missing auth token");

}  // namespace ostrel::domain::myip
