/*
 * Changes this process's own environment; the final 1 given to setenv lets a new value replace an
 * existing one.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace ostrel::platform {

void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace ostrel::platform
