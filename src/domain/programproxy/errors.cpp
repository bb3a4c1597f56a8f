#include "domain/programproxy/errors.h"

namespace ostrel::domain::programproxy {

const Error ErrProgramNotFound("program not found");

}  // namespace ostrel::domain::programproxy
