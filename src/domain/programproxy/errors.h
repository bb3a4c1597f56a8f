#pragma once
// Errors of the program-proxy domain, compared by identity with `ostrel::is`.
#include "common/error.h"

namespace ostrel::domain::programproxy {

extern const Error ErrProgramNotFound;  // "program not found"

}  // namespace ostrel::domain::programproxy

namespace ostrel::domain::programproxy {

extern const Error ErrInvalidProgramPath;      // "invalid program path"
extern const Error ErrOnlyExeSupported;        // "only .exe file is supported"
extern const Error ErrUnsupportedProgram;      // matched by UnsupportedProgramError
extern const Error ErrProgramAlreadyImported;  // matched by ProgramAlreadyImportedError
extern const Error ErrProgramAlreadyRunning;   // "program is already running"
extern const Error ErrInvalidProxyServer;      // "invalid proxy server"
extern const Error ErrProxyPortLimitReached;   // matched by ProxyPortLimitError

}  // namespace ostrel::domain::programproxy
