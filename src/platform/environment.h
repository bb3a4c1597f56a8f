#pragma once
// Setting and removing the process's environment variables (tests set them;
// the program reads them with getenv).
#include <string>

namespace ostrel::platform {

void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

}  // namespace ostrel::platform
