#include "platform/environment.h"

#include <cstdlib>

namespace ostrel::platform {

// The C library's copy (read by getenv) and the process's own are both set.
// An empty value removes the variable on Windows, which the program reads as
// unset anyway.
void setEnv(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }
void unsetEnv(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace ostrel::platform
