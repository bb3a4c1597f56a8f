#pragma once
// Errors of the program-proxy domain, compared by identity with `ostrel::is`.
#include "common/error.h"

namespace ostrel::domain::programproxy {

extern const Error ErrProgramNotFound;  // "program not found"

}  // namespace ostrel::domain::programproxy
