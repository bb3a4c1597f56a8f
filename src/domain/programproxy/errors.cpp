/*
 * Creates the sentinels that errors are matched against by node identity; another Error built from
 * the same text would be a different one.
 */
#include "domain/programproxy/errors.h"

namespace ostrel::domain::programproxy {

const Error ErrProgramNotFound("program not found");

}  // namespace ostrel::domain::programproxy

namespace ostrel::domain::programproxy {

const Error ErrInvalidProgramPath("invalid program path");
const Error ErrOnlyExeSupported("only .exe file is supported");
// Serves as the identity to match; the typed error shows its own text, which adds the name.
const Error ErrUnsupportedProgram("unsupported program");
const Error ErrProgramAlreadyImported("program already imported");
const Error ErrProgramAlreadyRunning("program is already running");
const Error ErrInvalidProxyServer("invalid proxy server");
const Error ErrProxyPortLimitReached("local proxy port reached process limit");

}  // namespace ostrel::domain::programproxy
