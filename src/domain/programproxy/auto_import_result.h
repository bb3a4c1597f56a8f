#pragma once
// What one automatic import found.
#include <string>
#include <vector>

#include "domain/programproxy/program.h"

namespace ostrel::domain::programproxy {

struct AutoImportResult {
  std::vector<Program> Imported;     // newest first
  std::vector<std::string> Skipped;  // kinds already registered, ascending
};

}  // namespace ostrel::domain::programproxy
