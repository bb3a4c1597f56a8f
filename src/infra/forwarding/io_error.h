#pragma once
// Errors of socket I/O as this system's error values.
#include <boost/system/error_code.hpp>

#include "common/error.h"

namespace ostrel::infra::forwarding {

// "EOF" for an orderly end of stream; the common socket failures in the same
// words on every system; else the system's message in lower case.
Error ioError(const boost::system::error_code& ec);

}  // namespace ostrel::infra::forwarding
