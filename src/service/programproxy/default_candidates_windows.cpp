#include <cstdlib>

#include "service/programproxy/candidates.h"

namespace ostrel::service::programproxy {

std::vector<AutoImportCandidate> defaultProgramCandidates() {
  // The program's code page is UTF-8 (its manifest), so getenv gives UTF-8.
  return buildWindowsProgramCandidates([](std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::string(value) : std::string();
  });
}

}  // namespace ostrel::service::programproxy
